// The computer's side of the serial bus: commands, data in both directions, the EOI and turnaround handshakes,
// and the checks of the device's side against the timing table.
#include "commodore.h"

#include <algorithm>
#include <cmath>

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

namespace {

// A PAL C64 runs at 0.985248 MHz: 63 cycles a raster line, a badline every eight lines.
constexpr double c64CyclesPerUs = 0.985248;
constexpr double avrPerC64Cycle = double(AvrBoard::cyclesPerUs) / c64CyclesPerUs;
constexpr double cyclesPerLine = 63;
constexpr double linesPerBadline = 8;

struct Window
{
    double from, to; // C64 cycles within one period of eight lines
};

} // namespace

uint64_t Commodore::resumeAt(uint64_t cycle) const
{
    if (timing.badlineUs <= 0 && timing.sprites <= 0 && m_stallEnd <= m_stallStart)
        return cycle;
    const double period = cyclesPerLine * linesPerBadline;
    const double badline = timing.badlineUs * c64CyclesPerUs;
    const double sprites = timing.sprites > 0 ? 2.0 * timing.sprites + 3 : 0;
    // Until the cycle is in no window: the sprites at the end of the last line run into the next badline.
    for (int round = 0; round < 32; ++round) {
        if (cycle >= m_stallStart && cycle < m_stallEnd) {
            cycle = m_stallEnd;
            continue;
        }
        const double c = double(cycle) / avrPerC64Cycle;
        const double base = std::floor(c / period) * period;
        const double at = c - base;
        double to = -1;
        if (at < badline)
            to = badline;
        const double inLine = std::fmod(at, cyclesPerLine);
        if (sprites > 0 && inLine >= cyclesPerLine - sprites)
            to = at - inLine + cyclesPerLine;
        if (to < 0)
            return cycle;
        cycle = uint64_t(std::ceil((base + to) * avrPerC64Cycle));
    }
    return cycle;
}

uint64_t Commodore::nextStallFrom(uint64_t cycle) const
{
    uint64_t next = UINT64_MAX;
    if (m_stallEnd > m_stallStart && m_stallStart > cycle)
        next = m_stallStart;
    if (timing.badlineUs <= 0 && timing.sprites <= 0)
        return next;
    const double period = cyclesPerLine * linesPerBadline;
    const double sprites = timing.sprites > 0 ? 2.0 * timing.sprites + 3 : 0;
    const double c = double(cycle) / avrPerC64Cycle;
    const double base = std::floor(c / period) * period;
    double start;
    if (sprites > 0) {
        // The next end of a line.
        start = (std::floor((c - base) / cyclesPerLine) + 1) * cyclesPerLine - sprites;
        if (start <= c - base)
            start += cyclesPerLine;
    } else {
        start = period;
    }
    if (timing.badlineUs > 0)
        start = std::min(start, period);
    const uint64_t at = uint64_t((base + start) * avrPerC64Cycle);
    return std::min(next, std::max(at, cycle + 1));
}

void Commodore::awake()
{
    const uint64_t resume = resumeAt(m_board.cycle());
    if (resume > m_board.cycle())
        m_board.runFor(resume - m_board.cycle());
}

void Commodore::pull(BusLine line, bool low)
{
    awake();
    m_board.pull(line, low);
}

void Commodore::stallAt(Step step)
{
    if (stall.step != step || stall.us <= 0)
        return;
    const auto group = [](uint8_t b) -> uint8_t {
        return b == 0x3F || b == 0x5F ? b : b >= 0x40 && b < 0x60 ? 0x40 : b >= 0x20 && b < 0x40 ? 0x20 : 0;
    };
    if (group(m_command) != stall.command)
        return;
    m_stallStart = m_board.cycle();
    m_stallEnd = m_stallStart + cyclesOf(stall.us);
    awake();
}

bool Commodore::waitFor(BusLine line, bool low, double timeoutUs)
{
    const uint64_t deadline = m_board.cycle() + cyclesOf(timeoutUs);
    if (timing.pollUs > 0 && controller == Controller::Kernal) {
        // One look per turn of the loop; a look that falls into a stall comes when the stall is over.
        for (;;) {
            awake();
            if (m_board.isLow(line) == low)
                return true;
            if (m_board.cycle() >= deadline)
                return false;
            m_board.runFor(std::min(cyclesOf(timing.pollUs), deadline - m_board.cycle()));
        }
    }
    for (;;) {
        awake();
        if (m_board.isLow(line) == low)
            return true;
        if (m_board.cycle() >= deadline)
            return false;
        const uint64_t until = std::min(deadline, nextStallFrom(m_board.cycle()));
        if (m_board.runUntil([&] { return m_board.isLow(line) == low; }, until))
            return true;
    }
}

bool Commodore::pollFor(BusLine line, bool low, double timeoutUs, double periodUs)
{
    const uint64_t start = m_board.cycle();
    for (;;) {
        if (m_board.isLow(line) == low)
            return true;
        if (usSince(start) >= timeoutUs)
            return false;
        idle(periodUs);
    }
}

void Commodore::idle(double us)
{
    m_board.runFor(cyclesOf(us));
}

bool Commodore::underAtn(std::initializer_list<uint8_t> bytes, bool talk, bool expectListener)
{
    const std::vector<uint8_t> list(bytes);
    m_command = list.front();
    m_doing = QStringLiteral("ATN %1").arg(m_command, 2, 16, QLatin1Char('0'));
    const bool ok = controller == Controller::Kernal ? kernalAtn(list, talk) : xumWrite(list, true, talk);
    m_command = 0;
    if (!ok || talk)
        return ok;
    // A JiffyDOS listener lets DATA go as soon as it is ready for the first byte.
    if (expectListener && !m_jiffySession) {
        // A listener holds DATA once ATN is gone; nobody holding it means nobody listens.
        idle(100);
        if (!m_board.isLow(BusLine::Data)) {
            pull(BusLine::Clock, false);
            return false;
        }
    }
    return true;
}

bool Commodore::sendByte(uint8_t byte, bool eoi, bool atn)
{
    if (!atn && m_jiffySession)
        return jiffySend(byte, eoi);
    return kernalSend(byte, eoi, atn);
}

bool Commodore::sendBytes(const QByteArray& bytes)
{
    if (controller == Controller::Xum1541) {
        m_doing = QStringLiteral("sending %1 bytes").arg(bytes.size());
        return xumWrite(std::vector<uint8_t>(bytes.begin(), bytes.end()), false, false);
    }
    for (int i = 0; i < bytes.size(); ++i) {
        m_doing = QStringLiteral("sending byte %1 of %2").arg(i).arg(bytes.size());
        if (!sendByte(uint8_t(bytes.at(i)), i + 1 == bytes.size(), false))
            return false;
    }
    return true;
}

Commodore::Got Commodore::receiveByte(uint8_t& byte, int interruptAfterBits)
{
    if (controller == Controller::Kernal && m_jiffySession && interruptAfterBits < 0)
        return jiffyReceive(byte);
    return controller == Controller::Kernal ? kernalReceive(byte, interruptAfterBits)
                                            : xumReceive(byte, interruptAfterBits);
}

void Commodore::countWait(uint64_t readyFrom, uint64_t offered)
{
    if (offered > readyFrom)
        m_waitedUs += double(offered - readyFrom) / AvrBoard::cyclesPerUs;
}

// LISTEN, TALK, UNLISTEN and UNTALK as the KERNAL sends them: DATA let go, ATN pulled, CLK taken a little
// later (UNLISTEN lets go of CLK just before ATN, UNTALK takes it first); before each byte 1 ms of waiting and
// one look at DATA, which the device must hold by then. After TALK the turnaround, else CLK stays held.
bool Commodore::kernalAtn(const std::vector<uint8_t>& bytes, bool talk)
{
    const bool isUnlisten = bytes.front() == 0x3F;
    const bool isUntalk = bytes.front() == 0x5F;
    idle(20); // the call into the routine
    if (m_afterClose) {
        m_afterClose = false;
        const uint64_t earliest = m_atnReleased + cyclesOf(timing.closeGapUs);
        if (m_board.cycle() < earliest)
            m_board.runFor(earliest - m_board.cycle());
    }
    uint64_t atn = m_board.cycle();
    if (m_atnHeld) {
        // ATN never went high: the next command byte follows as under one ATN.
        m_atnHeld = false;
    } else {
        if (isUntalk) {
            pull(BusLine::Clock, true);
            pull(BusLine::Atn, true);
            pull(BusLine::Data, false);
        } else {
            pull(BusLine::Data, false);
            if (isUnlisten)
                pull(BusLine::Clock, false);
            pull(BusLine::Atn, true);
        }
        atn = m_board.cycle();
        stallAt(Step::AtnPulled);
        idle(timing.clockAfterAtnUs / 2);
        stallAt(Step::BeforeClock);
        idle(timing.clockAfterAtnUs / 2);
        pull(BusLine::Clock, true);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        m_doing = QStringLiteral("command byte %1").arg(bytes[i], 2, 16, QLatin1Char('0'));
        pull(BusLine::Data, false);
        idle(1000);
        awake();
        if (!m_board.isLow(BusLine::Data)) {
            fail(QStringLiteral("DEVICE NOT PRESENT: DATA released at the look 1 ms after CLK (the device "
                                "last changed it %1 us after ATN)")
                     .arg(double(m_board.boardChangedAt(BusLine::Data) - atn) / AvrBoard::cyclesPerUs, 0, 'f', 1));
            pull(BusLine::Atn, false);
            pull(BusLine::Clock, false);
            return false;
        }
        if (i == 0 && m_board.boardChangedAt(BusLine::Data) > atn)
            m_worstAtnUs = std::max(m_worstAtnUs, double(m_board.boardChangedAt(BusLine::Data) - atn)
                                                      / AvrBoard::cyclesPerUs);
        m_lastByteEnd = 0;
        if (!sendByte(bytes[i], false, true))
            return false;
    }
    const bool isClose = bytes.size() > 1 && (bytes[1] & 0xF0) == 0xE0;
    idle(20); // frame to release of ATN
    if (talk) {
        m_doing = QStringLiteral("turnaround");
        pull(BusLine::Data, true);
        pull(BusLine::Atn, false);
        stallAt(Step::AtnReleased);
        idle(15); // the call that lets go of CLK
        pull(BusLine::Clock, false);
        stallAt(Step::Turnaround);
        if (!waitFor(BusLine::Clock, true, 1000)) {
            fail(QStringLiteral("nobody took CLK to talk"));
            pull(BusLine::Data, false);
            return false;
        }
        m_talkerAcknowledged = m_board.boardChangedAt(BusLine::Clock);
        m_firstByte = true;
        return true;
    }
    if (isClose && timing.closeGapUs <= 0) {
        m_atnHeld = true;
        return true;
    }
    pull(BusLine::Atn, false);
    m_atnReleased = m_board.cycle();
    m_afterClose = isClose;
    stallAt(Step::AtnReleased);
    if (isUnlisten || isUntalk) {
        idle(60);
        pull(BusLine::Clock, false);
        pull(BusLine::Data, false);
    }
    return true;
}

// A byte to the device as the KERNAL sends it: DATA must be held (else nobody listens), CLK let go, the
// listener's DATA awaited; the EOI handshake if the byte is the last; eight bits, each with DATA released
// as CLK is taken again; the listener's frame handshake within 1 ms.
bool Commodore::kernalSend(uint8_t byte, bool eoi, bool atn)
{
    const uint64_t earliest = m_lastByteEnd + cyclesOf(timing.betweenBytesUs);
    if (m_board.cycle() < earliest)
        m_board.runFor(earliest - m_board.cycle());
    pull(BusLine::Data, false);
    awake();
    if (!m_board.isLow(BusLine::Data)) {
        fail(QStringLiteral("DEVICE NOT PRESENT: DATA released before a byte"));
        return false;
    }
    pull(BusLine::Clock, false); // ready to send
    const uint64_t offered = m_board.cycle();
    if (!waitFor(BusLine::Data, false, holdOffLimitUs)) {
        fail(QStringLiteral("the device never became ready for data"));
        return false;
    }
    m_waitedUs += usSince(offered);
    if (eoi) {
        // Timed on the device's own edges of DATA, which a computer blind during video DMA sees late.
        const uint64_t ready = m_board.boardChangedAt(BusLine::Data);
        if (!waitFor(BusLine::Data, true, 2000)) {
            fail(QStringLiteral("EOI not acknowledged"));
            return false;
        }
        const uint64_t ack = m_board.boardChangedAt(BusLine::Data);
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
    if (atn)
        stallAt(Step::BeforeFirstBit);
    pull(BusLine::Clock, true);
    for (int bit = 0; bit < 8; ++bit) {
        const bool one = (byte >> bit) & 1;
        if (atn && bit == 7 && jiffyDos && !jiffyAsk(byte, m_board.cycle()))
            return false;
        awake();
        if (m_board.boardPulls(BusLine::Data))
            fail(QStringLiteral("the device pulls DATA while bit %1 is sent").arg(bit));
        pull(BusLine::Data, !one);
        idle(timing.bitSetupUs);
        pull(BusLine::Clock, false);
        idle(timing.bitValidUs);
        pull(BusLine::Clock, true);
        pull(BusLine::Data, false);
    }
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

Commodore::Got Commodore::kernalReceive(uint8_t& byte, int interruptAfterBits)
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
    if (m_firstByte) {
        if (us(offered - m_talkerAcknowledged) < talkAttentionHoldMinUs)
            fail(QStringLiteral("first byte offered %1 us after the turnaround, before %2 us")
                     .arg(us(offered - m_talkerAcknowledged))
                     .arg(talkAttentionHoldMinUs));
    } else if (us(offered - m_lastByteEnd) < betweenBytesMinUs) {
        fail(QStringLiteral("bytes %1 us apart, less than %2 us").arg(us(offered - m_lastByteEnd)).arg(betweenBytesMinUs));
    }
    countWait(readyFrom, offered);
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
    uint64_t previousValid = clockAsserted;
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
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

void Commodore::receive(Transfer& t, int count, int device, int channel)
{
    m_sawEoi = false;
    if (controller == Controller::Xum1541) {
        xumCallGap();
        m_readEoi = false;
    }
    while (t.data.size() < count) {
        m_doing = QStringLiteral("receiving byte %1").arg(t.data.size());
        uint8_t byte = 0;
        if (m_byteIndex == atnBeforeByte) {
            atnBeforeByte = -1;
            // Long after the 100 µs between bytes: only a device without its byte still holds CLK.
            idle(2000);
            deviceWasGettingReady = m_board.boardPulls(BusLine::Clock);
            if (abandon) {
                t.end = End::Eoi;
                return;
            }
            if (!underAtn({0x5F}) || !underAtn({uint8_t(0x40 + device), uint8_t(0x60 + channel)}, true)) {
                fail(QStringLiteral("no answer to an ATN before a byte"));
                t.end = End::Broken;
                return;
            }
            if (controller == Controller::Xum1541) {
                xumCallGap();
                m_readEoi = false;
            }
            continue;
        }
        const bool interrupt = m_byteIndex == atnInsideByte;
        const bool refuse = m_byteIndex == refuseByte;
        const Got got = receiveByte(byte, refuse ? 8 : interrupt ? 3 : -1);
        if (got == Got::Interrupted) {
            atnInsideByte = -1;
            refuseByte = -1;
            // The half byte is dropped; a new TALK takes the stream up again at the same byte.
            if (!underAtn({0x5F}) || !underAtn({uint8_t(0x40 + device), uint8_t(0x60 + channel)}, true)) {
                fail(QStringLiteral("no answer after ATN inside a byte"));
                t.end = End::Broken;
                return;
            }
            if (controller == Controller::Xum1541) {
                xumCallGap();
                m_readEoi = false;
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
            m_sawEoi = true;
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
    t.end = End::Eoi;
}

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
    jiffyLoadBlocks = 0;
    // The JiffyDOS ROM reads the load address, then the rest of a file in its LOAD protocol on channel 1.
    const bool loadProtocol = controller == Controller::Kernal && m_jiffySession && jiffy.loadProtocol
                              && !name.startsWith('$');
    receive(t, loadProtocol ? 2 : 1 << 20, device, 0);
    if (loadProtocol && t.data.size() == 2 && !m_sawEoi) {
        if (!underAtn({0x5F}) || !underAtn({uint8_t(0x40 + dev), 0x61}, true)) {
            t.end = End::Broken;
            return t;
        }
        t.end = m_jiffySession ? jiffyLoadStream(t) : End::Broken;
    }
    t.streamEnd = t.end;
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
    for (BusLine line : {BusLine::Atn, BusLine::Clock, BusLine::Data})
        pull(line, false);
    m_atnHeld = false;
    m_afterClose = false;
    m_jiffySession = false;
    pull(BusLine::Reset, true);
    idle(us);
    pull(BusLine::Reset, false);
    idle(2000);
    if (m_board.boardPulls(BusLine::Clock) || m_board.boardPulls(BusLine::Data))
        fail(QStringLiteral("the device still holds the bus after the reset"));
}
