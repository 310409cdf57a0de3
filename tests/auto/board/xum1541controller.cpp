// The second controller of the simulated bus: a USB controller that drives the lines as OpenCBM's xum1541
// firmware does (written from reading its IEC routines). It takes ATN and CLK in one write, looks for DATA
// every 10 µs, waits 40 µs, sends bits 75 µs apart with 20 µs of CLK released, keeps CLK after a command, and
// reads bytes with the EOI window of 400 µs; its host's calls come about a millisecond apart.
#include "commodore.h"

namespace {

constexpr double presenceUs = 2000;       // how long it looks for a device's DATA
constexpr double beforeFirstByteUs = 40;  // the typical non-EOI response, before it offers the first byte
constexpr double bitSetupUs = 75;         // 20 µs and the padding a 1541 needed
constexpr double bitValidUs = 20;
constexpr double settleUs = 1;
constexpr double betweenBytesUs = 100;
constexpr double talkAttentionReleaseUs = 20;
constexpr double eoiWindowUs = 400;       // polled every 2 µs
constexpr double eoiAcknowledgeUs = 70;
constexpr double afterByteUs = 50;
constexpr double lineTimeoutUs = 2000;    // each wait inside a byte
constexpr double readyTimeoutUs = 1e6;    // a talker that does not get ready within a second is gone
constexpr double holdOffLimitUs = 10e6;

} // namespace

void Commodore::xumCallGap()
{
    const uint64_t earliest = m_lastCallEnd + cyclesOf(timing.callGapUs);
    if (m_board.cycle() < earliest)
        m_board.runFor(earliest - m_board.cycle());
}

bool Commodore::xumWrite(const std::vector<uint8_t>& bytes, bool atn, bool talk)
{
    xumCallGap();
    const uint64_t start = m_board.cycle();
    m_board.pull(BusLine::Data, false);
    m_board.pull(BusLine::Clock, true);
    if (atn)
        m_board.pull(BusLine::Atn, true);
    idle(settleUs);
    if (atn)
        stallAt(Step::AtnPulled);
    bool ok = pollFor(BusLine::Data, true, presenceUs, 10);
    if (!ok) {
        fail(QStringLiteral("no device answered within %1 us").arg(presenceUs));
    } else {
        if (atn)
            m_worstAtnUs = std::max(m_worstAtnUs, usSince(start));
        idle(beforeFirstByteUs);
    }
    for (size_t i = 0; ok && i < bytes.size(); ++i) {
        if (!m_board.isLow(BusLine::Data)) {
            fail(QStringLiteral("DEVICE NOT PRESENT: DATA released before byte %1 was offered").arg(i));
            ok = false;
            break;
        }
        m_board.pull(BusLine::Clock, false);
        if (!waitFor(BusLine::Data, false, holdOffLimitUs)) {
            fail(QStringLiteral("the device never became ready for data"));
            ok = false;
            break;
        }
        if (i + 1 == bytes.size() && !atn) {
            // EOI: the listener's pulse on DATA, each half looked for for 2 ms.
            pollFor(BusLine::Data, true, lineTimeoutUs, 10);
            pollFor(BusLine::Data, false, lineTimeoutUs, 10);
        }
        if (atn)
            stallAt(Step::BeforeFirstBit);
        m_board.pull(BusLine::Clock, true);
        uint8_t b = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            idle(bitSetupUs);
            if (!(b & 1)) {
                m_board.pull(BusLine::Data, true);
                idle(settleUs);
            }
            m_board.pull(BusLine::Clock, false);
            idle(bitValidUs);
            m_board.pull(BusLine::Clock, true);
            m_board.pull(BusLine::Data, false);
            b >>= 1;
        }
        if (!pollFor(BusLine::Data, true, lineTimeoutUs, 10)) {
            fail(QStringLiteral("frame handshake: byte %1 not accepted").arg(bytes[i], 2, 16, QLatin1Char('0')));
            ok = false;
            break;
        }
        idle(betweenBytesUs);
    }
    if (ok && talk) {
        m_doing = QStringLiteral("turnaround");
        m_board.pull(BusLine::Data, true);
        m_board.pull(BusLine::Atn, false);
        stallAt(Step::AtnReleased);
        idle(talkAttentionReleaseUs);
        m_board.pull(BusLine::Clock, false);
        stallAt(Step::Turnaround);
        ok = pollFor(BusLine::Clock, true, readyTimeoutUs, 1);
        if (!ok) {
            m_board.pull(BusLine::Data, false);
        } else {
            m_talkerAcknowledged = m_board.boardChangedAt(BusLine::Clock);
            m_firstByte = true;
        }
    } else if (ok) {
        // CLK stays held until the next call.
        m_board.pull(BusLine::Atn, false);
        stallAt(Step::AtnReleased);
    } else {
        idle(20);
        m_board.pull(BusLine::Clock, false);
        m_board.pull(BusLine::Atn, false);
    }
    m_lastCallEnd = m_board.cycle();
    return ok;
}

Commodore::Got Commodore::xumReceive(uint8_t& byte, int interruptAfterBits)
{
    const uint64_t readyFrom = m_firstByte ? m_talkerAcknowledged : m_lastByteEnd + cyclesOf(100);
    m_firstByte = false;
    if (m_readEoi)
        return Got::TimedOut;
    if (!pollFor(BusLine::Clock, false, readyTimeoutUs, 20)) {
        fail(QStringLiteral("the device never became ready to send"));
        return Got::Broken;
    }
    countWait(readyFrom, m_board.boardChangedAt(BusLine::Clock));
    m_board.pull(BusLine::Data, false);
    pollFor(BusLine::Clock, true, eoiWindowUs, 2);
    bool eoi = false;
    if (!m_board.isLow(BusLine::Clock)) {
        eoi = true;
        m_board.pull(BusLine::Data, true);
        idle(eoiAcknowledgeUs);
        m_board.pull(BusLine::Data, false);
    }
    bool ok = pollFor(BusLine::Clock, true, lineTimeoutUs, 10);
    if (!ok && eoi) {
        // An empty stream: the read ends with nothing.
        m_board.pull(BusLine::Data, true);
        m_lastByteEnd = m_lastCallEnd = m_board.cycle();
        return Got::TimedOut;
    }
    uint8_t value = 0;
    for (int bit = 0; ok && bit < 8; ++bit) {
        if (bit == interruptAfterBits)
            return Got::Interrupted;
        ok = pollFor(BusLine::Clock, false, lineTimeoutUs, 10);
        if (ok) {
            if (!m_board.isLow(BusLine::Data))
                value |= uint8_t(1u << bit);
            ok = pollFor(BusLine::Clock, true, lineTimeoutUs, 10);
        }
    }
    if (!ok) {
        fail(QStringLiteral("a byte broke off"));
        return Got::Broken;
    }
    if (interruptAfterBits == 8) {
        idle(2000);
        return Got::Interrupted;
    }
    m_board.pull(BusLine::Data, true);
    m_lastByteEnd = m_board.cycle();
    idle(afterByteUs);
    m_lastCallEnd = m_board.cycle();
    byte = value;
    m_readEoi = eoi;
    return eoi ? Got::EoiByte : Got::Byte;
}
