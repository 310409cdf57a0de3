// The computer's side of the serial bus: commands, data in both directions, the EOI and turnaround handshakes,
// and the checks of the device's side against the timing table.
#include "commodore.h"

namespace {

constexpr double atnResponseLimitUs = 1000;
constexpr double frameHandshakeLimitUs = 1000;
// While the computer listens, CLK staying released this long after it said ready for data means
// EOI.
constexpr double eoiTimeoutUs = 200;
constexpr double talkerSetupMinUs = 20;
constexpr double talkerValidMinUs = 60; // a device talking to a C64
constexpr double betweenBytesMinUs = 100;
constexpr double eoiResponseMinUs = 200;
constexpr double eoiHoldMinUs = 80; // a device as listener
constexpr double talkerAfterEoiMaxUs = 60;
constexpr double talkAttentionHoldMinUs = 80;
// Counted from the moment the computer is ready for data, so the EOI time-out and the acknowledge
// use up part of it.
constexpr double readTimeoutUs = 512;
// Bounds of patience for what the table leaves open (hold-offs): a device stuck this long is broken.
constexpr double holdOffLimitUs = 10e6;
// For a single CLK edge inside a byte; the waits before a byte use the far longer holdOffLimitUs.
constexpr double stalledUs = 10000;

} // namespace

Commodore::Commodore(AvrBoard& board)
    : m_board(board)
{
}

// Records the violation and returns, so a transfer goes on after a broken bound and one run can
// collect several. Giving up is left to the caller's own return.
void Commodore::fail(const QString& what)
{
    m_violations << QStringLiteral("%1 us, %2: %3").arg(m_board.nowUs(), 0, 'f', 1).arg(m_doing, what);
}

// True as soon as the computer sees the line in the wanted state, false once the time-out has
// passed. It looks at the shared level, which either side can pull low, so callers let go of their
// own pull before they wait for the device.
bool Commodore::waitFor(BusLine line, bool low, double timeoutUs)
{
    const uint64_t deadline = m_board.cycle() + cyclesOf(timeoutUs);
    if (!timing.videoDma)
        return m_board.runUntil([&] { return m_board.isLow(line) == low; }, deadline);
    // The computer is blind for the first 40 µs of each 504 µs. A change at 510 µs falls 6 µs into
    // the second period and is seen at 544 µs; a pulse from 510 to 530 µs is not seen at all.
    const uint64_t period = cyclesOf(504);
    const uint64_t stall = cyclesOf(40);
    return m_board.runUntil([&] { return m_board.cycle() % period >= stall && m_board.isLow(line) == low; },
                            deadline);
}

void Commodore::idle(double us)
{
    m_board.runFor(cyclesOf(us));
}

// On success ATN is released and the bus is ready for the next step. With talk the device holds
// CLK and the computer DATA; with expectListener the device holds DATA and the computer CLK; with
// neither the computer has let go of all three lines. talk is handled first, so expectListener has
// no effect beside it.
bool Commodore::underAtn(std::initializer_list<uint8_t> bytes, bool talk, bool expectListener)
{
    m_doing = QStringLiteral("ATN");
    // DATA is let go first, so that a low on it after ATN can only be the device's answer.
    pull(BusLine::Data, false);
    pull(BusLine::Clock, true);
    pull(BusLine::Atn, true);
    const uint64_t start = m_board.cycle();
    if (!waitFor(BusLine::Data, true, atnResponseLimitUs)) {
        fail(QStringLiteral("no device answered ATN within %1 us").arg(atnResponseLimitUs));
        pull(BusLine::Atn, false);
        pull(BusLine::Clock, false);
        return false; // device not present
    }
    m_worstAtnUs = std::max(m_worstAtnUs, usSince(start));
    // sendByte counts betweenBytesUs from here, which keeps the first command byte away from the
    // device's answer.
    m_lastByteEnd = m_board.cycle();
    for (uint8_t byte : bytes) {
        m_doing = QStringLiteral("command byte %1").arg(byte, 2, 16, QLatin1Char('0'));
        if (!sendByte(byte, false, true))
            return false;
    }
    idle(20); // frame to release of ATN
    pull(BusLine::Atn, false);
    if (talk) {
        m_doing = QStringLiteral("turnaround");
        idle(30);
        // The computer takes DATA before it lets go of CLK, so it already holds off as a listener
        // when the device takes CLK as talker.
        pull(BusLine::Data, true);
        pull(BusLine::Clock, false);
        if (!waitFor(BusLine::Clock, true, 1000)) {
            pull(BusLine::Data, false);
            return false; // nobody talks
        }
        // The device's own edge, not the moment the computer noticed it; receiveByte measures the
        // hold before the first byte from here.
        m_talkerAcknowledged = m_board.boardChangedAt(BusLine::Clock);
        m_firstByte = true;
        return true;
    }
    if (expectListener) {
        // A listener holds DATA once ATN is gone; nobody holding it means nobody listens.
        idle(100);
        if (!m_board.isLow(BusLine::Data)) {
            pull(BusLine::Clock, false);
            return false;
        }
        // CLK stays pulled: sendByte offers a byte by letting go of it, so a release here would
        // offer one too early.
        return true;
    }
    idle(20);
    pull(BusLine::Clock, false);
    return true;
}

// Needs CLK pulled by the computer on entry and leaves it pulled after success, ready for the next
// byte. False means that a handshake did not come at all; a handshake outside its bounds is only
// recorded, and the byte goes on.
bool Commodore::sendByte(uint8_t byte, bool eoi, bool atn)
{
    const uint64_t earliest = m_lastByteEnd + cyclesOf(timing.betweenBytesUs);
    if (m_board.cycle() < earliest)
        m_board.runFor(earliest - m_board.cycle());
    if (atn && !m_board.isLow(BusLine::Data))
        fail(QStringLiteral("the device let go of DATA under ATN before the byte was offered"));
    pull(BusLine::Clock, false); // ready to send
    const uint64_t offered = m_board.cycle();
    // A listener holds off by keeping DATA low for as long as it needs, hence the long limit. The
    // time spent here counts into m_waitedUs.
    if (!waitFor(BusLine::Data, false, holdOffLimitUs)) {
        fail(QStringLiteral("the device never became ready for data"));
        return false;
    }
    m_waitedUs += usSince(offered);
    // To signal EOI the computer leaves CLK released. The device has to notice the silence and
    // answer with a pulse on DATA, which must start no sooner than 200 µs after it became ready
    // and last at least 80 µs.
    if (eoi) {
        // Timed on the device's own edges of DATA, which a computer blind during video DMA sees late.
        const uint64_t ready = m_board.boardChangedAt(BusLine::Data);
        if (!waitFor(BusLine::Data, true, 2000)) {
            fail(QStringLiteral("EOI not acknowledged"));
            return false;
        }
        const uint64_t ack = m_board.boardChangedAt(BusLine::Data);
        // With DATA let go at 1000 µs and pulled again at 1150 µs the response is 150 µs, which is
        // below 200 and recorded.
        const double response = double(ack - ready) / AvrBoard::cyclesPerUs;
        if (response < eoiResponseMinUs)
            fail(QStringLiteral("EOI acknowledged after %1 us, before %2 us").arg(response).arg(eoiResponseMinUs));
        if (!waitFor(BusLine::Data, false, 2000)) {
            fail(QStringLiteral("EOI acknowledge never ended"));
            return false;
        }
        const double held = double(m_board.boardChangedAt(BusLine::Data) - ack) / AvrBoard::cyclesPerUs;
        if (held < eoiHoldMinUs)
            fail(QStringLiteral("EOI acknowledge held %1 us, less than %2 us").arg(held).arg(eoiHoldMinUs));
    }
    pull(BusLine::Clock, true);
    for (int bit = 0; bit < 8; ++bit) {
        // Bits go out lowest first and a pulled DATA is a zero: 0x05 is sent as released, pulled,
        // released, then five times pulled.
        const bool one = (byte >> bit) & 1;
        pull(BusLine::Data, !one);
        idle(timing.bitSetupUs);
        // For a one the computer has let go of DATA, so a low can only come from the device.
        if (m_board.isLow(BusLine::Data) == one)
            fail(QStringLiteral("the device pulls DATA while bit %1 is sent").arg(bit));
        pull(BusLine::Clock, false);
        idle(timing.bitValidUs);
        pull(BusLine::Clock, true);
    }
    // Without this release the pull of a last zero bit would pass for the device's acceptance.
    pull(BusLine::Data, false);
    const uint64_t sent = m_board.cycle();
    if (!waitFor(BusLine::Data, true, frameHandshakeLimitUs)) {
        fail(QStringLiteral("frame handshake: byte %1 not accepted within %2 us")
                 .arg(byte, 2, 16, QLatin1Char('0'))
                 .arg(frameHandshakeLimitUs));
        return false;
    }
    m_worstFrameUs = std::max(m_worstFrameUs, usSince(sent));
    m_lastByteEnd = m_board.cycle();
    return true;
}

// EOI goes with the last byte: of four bytes, the one at i = 3. Empty input sends nothing and
// returns true.
bool Commodore::sendBytes(const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        m_doing = QStringLiteral("sending byte %1 of %2").arg(i).arg(bytes.size());
        if (!sendByte(uint8_t(bytes.at(i)), i + 1 == bytes.size(), false))
            return false;
    }
    return true;
}

// Entered with DATA held by the computer, which keeps the device from sending. After Byte, EoiByte
// and TimedOut DATA is held again; after Interrupted it is released and the caller has to follow
// with ATN. The byte argument is written only for Byte and EoiByte.
Commodore::Got Commodore::receiveByte(uint8_t& byte, int interruptAfterBits)
{
    // Bounds are checked on the device's own edges (only the device moves CLK now); what the computer reads
    // is what it sees when it looks, which a computer blind during video DMA does late.
    auto clockEdge = [&] { return m_board.boardChangedAt(BusLine::Clock); };
    auto us = [](uint64_t cycles) { return double(cycles) / AvrBoard::cyclesPerUs; };

    // The device holds CLK while it gets the byte ready; we hold DATA.
    const uint64_t readyFrom = m_firstByte ? m_talkerAcknowledged : m_lastByteEnd + cyclesOf(betweenBytesMinUs);
    if (!waitFor(BusLine::Clock, false, holdOffLimitUs)) {
        fail(QStringLiteral("the device never became ready to send"));
        return Got::Broken;
    }
    const uint64_t offered = clockEdge();
    // The first byte is measured from the turnaround, against 80 µs; later ones from the
    // acceptance of the byte before, against 100 µs.
    if (m_firstByte) {
        if (us(offered - m_talkerAcknowledged) < talkAttentionHoldMinUs)
            fail(QStringLiteral("first byte offered %1 us after the turnaround, before %2 us")
                     .arg(us(offered - m_talkerAcknowledged))
                     .arg(talkAttentionHoldMinUs));
    } else if (us(offered - m_lastByteEnd) < betweenBytesMinUs) {
        fail(QStringLiteral("bytes %1 us apart, less than %2 us").arg(us(offered - m_lastByteEnd)).arg(betweenBytesMinUs));
    }
    // Only time beyond the required gap counts as waiting: a byte offered 250 µs after the
    // previous one adds 150 µs.
    if (offered > readyFrom)
        m_waitedUs += us(offered - readyFrom);
    m_firstByte = false;

    idle(timing.listenerResponseUs);
    pull(BusLine::Data, false); // ready for data
    const uint64_t ready = m_board.cycle();
    bool eoi = false;
    if (!waitFor(BusLine::Clock, true, eoiTimeoutUs)) {
        eoi = true;
        pull(BusLine::Data, true);
        idle(timing.eoiAcknowledgeUs);
        pull(BusLine::Data, false);
        const uint64_t acknowledged = m_board.cycle();
        // What remains of the 512 µs: after the 200 µs EOI time-out and a 60 µs acknowledge about
        // 252 µs. A longer acknowledge can use it up, so the talker still gets at least its 60 µs.
        const double left = readTimeoutUs - usSince(ready);
        if (!waitFor(BusLine::Clock, true, std::max(left, talkerAfterEoiMaxUs))) {
            // An empty stream, or the end of one: the read time-out.
            pull(BusLine::Data, true);
            m_lastByteEnd = m_board.cycle();
            return Got::TimedOut;
        }
        if (us(clockEdge() - acknowledged) > talkerAfterEoiMaxUs)
            fail(QStringLiteral("talker went on %1 us after the EOI acknowledge, more than %2 us")
                     .arg(us(clockEdge() - acknowledged))
                     .arg(talkerAfterEoiMaxUs));
    } else if (clockEdge() < ready) {
        fail(QStringLiteral("the device took CLK before the computer was ready for data"));
    }
    uint64_t clockAsserted = clockEdge();
    // Seeded with the edge that starts bit 0, so that DATA set before it is not measured as a
    // change for that bit.
    uint64_t previousValid = clockAsserted;
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Tested before the bit is read, so 3 means that bits 0 to 2 were taken. -1 matches no
        // bit, and 8 is handled after the loop.
        if (bit == interruptAfterBits)
            return Got::Interrupted;
        if (!waitFor(BusLine::Clock, false, stalledUs)) {
            fail(QStringLiteral("bit %1 never became valid").arg(bit));
            return Got::Broken;
        }
        const uint64_t valid = clockEdge();
        const double setUp = us(valid - clockAsserted);
        if (setUp < talkerSetupMinUs)
            fail(QStringLiteral("bit %1 set up %2 us, less than %3 us").arg(bit).arg(setUp).arg(talkerSetupMinUs));
        // If DATA last changed before the previous bit became valid, this bit repeats that level
        // and there is no edge whose set-up could be measured.
        const uint64_t dataChanged = m_board.boardChangedAt(BusLine::Data);
        if (dataChanged > valid)
            fail(QStringLiteral("DATA changed while bit %1 was valid").arg(bit));
        else if (dataChanged > previousValid && us(valid - dataChanged) < talkerSetupMinUs)
            fail(QStringLiteral("DATA of bit %1 set %2 us before CLK, less than %3 us")
                     .arg(bit)
                     .arg(us(valid - dataChanged))
                     .arg(talkerSetupMinUs));
        if (!m_board.isLow(BusLine::Data))
            value |= uint8_t(1u << bit);
        if (!waitFor(BusLine::Clock, true, stalledUs)) {
            fail(QStringLiteral("bit %1 never ended").arg(bit));
            return Got::Broken;
        }
        clockAsserted = clockEdge();
        const double held = us(clockAsserted - valid);
        if (held < talkerValidMinUs)
            fail(QStringLiteral("bit %1 valid %2 us, less than %3 us").arg(bit).arg(held).arg(talkerValidMinUs));
        const uint64_t dataAfter = m_board.boardChangedAt(BusLine::Data);
        // A change once CLK is pulled again belongs to the next bit's set-up; only one between the
        // two edges breaks the bound.
        if (dataAfter > valid && dataAfter < clockAsserted)
            fail(QStringLiteral("DATA changed while bit %1 was valid").arg(bit));
        previousValid = valid;
    }
    if (interruptAfterBits == 8) {
        // Not accepted: the device must give up after its 1000 µs.
        idle(2000);
        return Got::Interrupted;
    }
    idle(timing.listenerResponseUs);
    pull(BusLine::Data, true); // byte accepted
    m_lastByteEnd = m_board.cycle();
    byte = value;
    return eoi ? Got::EoiByte : Got::Byte;
}

// m_byteIndex counts the bytes accepted since load or readSome began. It does not move on an
// interruption, so the loop asks for the same byte again after the new TALK.
void Commodore::receive(Transfer& t, int count, int device, int channel)
{
    while (t.data.size() < count) {
        m_doing = QStringLiteral("receiving byte %1").arg(t.data.size());
        uint8_t byte = 0;
        if (m_byteIndex == atnBeforeByte) {
            // Cleared before the loop goes round, or the unchanged index would match again and the
            // ATN would repeat without end.
            atnBeforeByte = -1;
            // Long after the 100 µs between bytes: only a device without its byte still holds CLK.
            idle(2000);
            deviceWasGettingReady = m_board.boardPulls(BusLine::Clock);
            // Ends as Eoi so that load does not return early but still sends UNTALK and CLOSE.
            if (abandon) {
                t.end = End::Eoi;
                return;
            }
            // UNTALK, then TALK and the data channel: for device 8 and channel 0 the bytes are
            // 0x48 and 0x60.
            if (!underAtn({0x5F}) || !underAtn({uint8_t(0x40 + device), uint8_t(0x60 + channel)}, true)) {
                fail(QStringLiteral("no answer to an ATN before a byte"));
                t.end = End::Broken;
                return;
            }
            continue;
        }
        const bool interrupt = m_byteIndex == atnInsideByte;
        const bool refuse = m_byteIndex == refuseByte;
        // Refusing wins when both settings name the same byte.
        const Got got = receiveByte(byte, refuse ? 8 : interrupt ? 3 : -1);
        if (got == Got::Interrupted) {
            // Either kind of interruption clears both settings.
            atnInsideByte = -1;
            refuseByte = -1;
            // The half byte is dropped; a new TALK takes the stream up again at the same byte.
            if (!underAtn({0x5F}) || !underAtn({uint8_t(0x40 + device), uint8_t(0x60 + channel)}, true)) {
                fail(QStringLiteral("no answer after ATN inside a byte"));
                t.end = End::Broken;
                return;
            }
            continue;
        }
        if (got == Got::TimedOut) {
            t.end = End::TimedOut;
            return;
        }
        if (got == Got::Broken) {
            t.end = End::Broken;
            return;
        }
        t.data.append(char(byte));
        ++m_byteIndex;
        if (got == Got::EoiByte) {
            t.end = End::Eoi;
            return;
        }
        if (m_byteIndex == resetAfterBytes) {
            resetAfterBytes = -1;
            resetPulse(20000);
            t.end = End::Reset;
            return;
        }
    }
    // Reaching count ends as Eoi too, so callers cannot tell it from the device's own EOI.
    t.end = End::Eoi;
}

// LISTEN and OPEN on channel 0, the name, UNLISTEN, then TALK and the bytes, then UNTALK and
// CLOSE. For device 8 the first command is 0x28 0xF0. The closing part also follows a read
// time-out. Where load returns early, endUs and waitedUs stay 0.
Commodore::Transfer Commodore::load(const QByteArray& name, int device)
{
    Transfer t;
    t.startUs = m_board.nowUs();
    m_waitedUs = 0;
    m_byteIndex = 0;
    const uint8_t dev = uint8_t(device);
    if (!underAtn({uint8_t(0x20 + dev), 0xF0}, false, true)) {
        t.end = End::NotPresent;
        return t;
    }
    if (!sendBytes(name) || !underAtn({0x3F}) || !underAtn({uint8_t(0x40 + dev), 0x60}, true)) {
        t.end = End::Broken;
        return t;
    }
    // The count is only a ceiling of 1,048,576 bytes.
    receive(t, 1 << 20, device, 0);
    // After a reset the computer has forgotten the load; so has the device.
    if (t.end == End::Broken || t.end == End::Reset)
        return t;
    if (!underAtn({0x5F}) || !underAtn({uint8_t(0x20 + dev), 0xE0}) || !underAtn({0x3F}))
        t.end = End::Broken;
    t.endUs = m_board.nowUs();
    t.waitedUs = m_waitedUs;
    return t;
}

// The same sequence on channel 1, with the data sent under a second LISTEN. The chain stops at the
// first step that fails, and the later ones, CLOSE included, are not sent.
bool Commodore::save(const QByteArray& name, int device, const QByteArray& data)
{
    const uint8_t dev = uint8_t(device);
    return underAtn({uint8_t(0x20 + dev), 0xF1}, false, true) && sendBytes(name) && underAtn({0x3F})
           && underAtn({uint8_t(0x20 + dev), 0x61}, false, true) && sendBytes(data) && underAtn({0x3F})
           && underAtn({uint8_t(0x20 + dev), 0xE1}) && underAtn({0x3F});
}

bool Commodore::command(const QByteArray& text, int device)
{
    return openChannel(device, 15, text);
}

bool Commodore::openChannel(int device, int channel, const QByteArray& name)
{
    const uint8_t dev = uint8_t(device);
    // Without a name no bytes follow, so no listener is expected and underAtn lets go of CLK.
    if (!underAtn({uint8_t(0x20 + dev), uint8_t(0xF0 + channel)}, false, !name.isEmpty()))
        return false;
    if (!name.isEmpty() && !sendBytes(name))
        return false;
    return underAtn({0x3F});
}

bool Commodore::closeChannel(int device, int channel)
{
    return underAtn({uint8_t(0x20 + device), uint8_t(0xE0 + channel)}) && underAtn({0x3F});
}

bool Commodore::print(int device, int channel, const QByteArray& bytes)
{
    return underAtn({uint8_t(0x20 + device), uint8_t(0x60 + channel)}, false, true) && sendBytes(bytes)
           && underAtn({0x3F});
}

// UNTALK follows even when count cut the stream short, so the next call can take up the channel
// with a new TALK. waitedUs is not filled in here.
Commodore::Transfer Commodore::readSome(int device, int channel, int count)
{
    Transfer t;
    t.startUs = m_board.nowUs();
    m_byteIndex = 0;
    if (!underAtn({uint8_t(0x40 + device), uint8_t(0x60 + channel)}, true)) {
        t.end = End::NotPresent;
        return t;
    }
    receive(t, count, device, channel);
    if (t.end != End::Broken && !underAtn({0x5F}))
        t.end = End::Broken;
    t.endUs = m_board.nowUs();
    return t;
}

Commodore::Transfer Commodore::readStatus(int device)
{
    return readSome(device, 15, 256);
}

void Commodore::resetPulse(double us)
{
    m_doing = QStringLiteral("reset");
    // The computer drops its own pulls, so nothing of an interrupted transfer is left on the bus
    // after the pulse.
    for (BusLine line : {BusLine::Atn, BusLine::Clock, BusLine::Data})
        pull(line, false);
    pull(BusLine::Reset, true);
    idle(us);
    pull(BusLine::Reset, false);
    idle(2000);
    if (m_board.boardPulls(BusLine::Clock) || m_board.boardPulls(BusLine::Data))
        fail(QStringLiteral("the device still holds the bus after the reset"));
}
