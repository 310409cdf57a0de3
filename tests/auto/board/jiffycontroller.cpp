// The computer's side of JiffyDOS: the question asked in the last bit of every command byte, and data bytes
// moved two bits at a time at fixed times after the computer's Go edge, each window checked against the
// union of what the C64 (PAL, NTSC), the VIC-20 and open-roms computers need of the device.
#include "commodore.h"

#include <algorithm>

namespace {

// The question: CLK held this long before bit 7 (the ROM's stretch); an answer is DATA pulled in it, begun
// well after an ordinary gap and over before the computer goes on.
constexpr double askUs = 400;
constexpr double askFirstLookUs = 50;
constexpr double answerNotBeforeUs = 150;
constexpr double answerReleasedWithinUs = 1000;
// Device to computer: each pair (and then the state) must stay put from the earliest to the latest read of
// any of these computers (VIC-20 PAL earliest for the first pair, open-roms NTSC for the others; C64 ROM PAL
// latest), and the state until the computer took DATA.
constexpr double pairSteadyFromUs[5] = {14.44, 24.44, 35.19, 45.96, 55.94};
constexpr double pairSteadyToUs[5] = {16.24, 26.39, 37.55, 48.72, 59.88};
// Computer to device: the device takes DATA after the latest EOI flag of any computer and before the earliest
// look at it (a Plus/4's).
constexpr double takeDataNotBeforeUs = 62.9;
constexpr double takeDataByUs = 76.4;
// Where every computer holds each pair it sends: from the latest set to the earliest next one (VIC-20 and
// C64 PAL latest, TED and open-roms NTSC earliest), then the EOI flag from its latest set.
constexpr double sendValidFromUs[5] = {11.73, 24.36, 35.52, 48.72, 62.9};
constexpr double sendValidToUs[4] = {22.47, 33.71, 44.00, 56.71};
// Until the earliest first pair (a Plus/4's) both lines stay released: that is the Go the device waits for.
constexpr double sendFirstSetEarliestUs = 10.11;
// Times the ROM leaves before its Go (C64 cycles at PAL speed): after it saw the device ready.
constexpr double receiveGoAfterReadyUs = 31.5;
constexpr double sendGoAfterReadyUs = 30.4;
constexpr double holdOffLimitUs = 10e6;
// LOAD: the announcement of a block or of the end stands at least 75 µs (the computer may look late); the
// "no error" pulse on CLK comes within 1100 µs of it. The escape flag stands from 4 µs before Go until the
// latest look at it (a VIC-20's), the pairs over the reads of every computer (VIC-20 and TED earliest, C64
// PAL latest), and the next flag is set at least 4 µs before the earliest next Go (a C64 NTSC's).
constexpr double announcementHoldUs = 75;
constexpr double endPulseWithinUs = 1100;
constexpr double flagBeforeGoUs = 4;
constexpr double flagSteadyToUs = 5.41;
constexpr double loadPairSteadyFromUs[4] = {14.44, 24.72, 35.96, 46.91};
constexpr double loadPairSteadyToUs[4] = {16.24, 26.39, 37.55, 48.72};
constexpr double earliestNextGoUs = 82.1;
// The C64 ROM's look at DATA after it saw CLK released, and its Go after DATA released for the first byte.
constexpr double announcementLookUs = 8.12;
constexpr double firstGoAfterReadyUs = 20;

} // namespace

Commodore::JiffyTiming Commodore::JiffyTiming::openRomsNtsc()
{
    JiffyTiming t;
    const double receive[5] = {14.67, 24.44, 35.20, 45.96, 56.71};
    std::copy(receive, receive + 5, t.receiveSampleUs);
    t.receivePullDataUs = 60.62;
    const double send[4] = {10.76, 23.47, 34.22, 44.00};
    std::copy(send, send + 4, t.sendSetUs);
    t.sendEoiUs = 56.71;
    t.sendReadDataUs = 0;
    t.sendClockAfterEoiUs = 88.0;
    t.loadProtocol = false;
    return t;
}

Commodore::JiffyTiming Commodore::JiffyTiming::earliestChanges()
{
    JiffyTiming t = openRomsNtsc();
    const double receive[5] = {14.44, 24.44, 35.19, 45.96, 55.94};
    std::copy(receive, receive + 5, t.receiveSampleUs);
    t.receivePullDataUs = 59.55;
    const double send[4] = {10.11, 22.47, 33.71, 44.00};
    std::copy(send, send + 4, t.sendSetUs);
    t.sendEoiUs = 56.71;
    t.sendReadDataUs = takeDataByUs;
    t.loadProtocol = true;
    std::copy(loadPairSteadyFromUs, loadPairSteadyFromUs + 4, t.loadSampleUs);
    t.loadNextGoUs = earliestNextGoUs;
    return t;
}

Commodore::JiffyTiming Commodore::JiffyTiming::latestChanges()
{
    JiffyTiming t;
    const double send[4] = {11.73, 24.36, 35.52, 48.72};
    std::copy(send, send + 4, t.sendSetUs);
    t.sendEoiUs = 62.9;
    t.sendReadDataUs = takeDataByUs;
    t.loadFlagSampleUs = flagSteadyToUs;
    return t;
}

Commodore::JiffyTiming Commodore::JiffyTiming::narrowestWindows()
{
    JiffyTiming t = latestChanges();
    t.sendOnlyInWindows = true;
    // A look within a µs of a window's end is taken as outside it: the board's looks move by about that
    // much with the phase of its clock's tick and of its look at the Go edge.
    t.sendWindowMarginUs = 1.0;
    return t;
}

void Commodore::jiffyQuietWindow(double us)
{
    // The ROM turns the sprites off for a byte and waits while a badline is near.
    const int sprites = timing.sprites;
    timing.sprites = 0;
    for (int round = 0; round < 64; ++round) {
        awake();
        const uint64_t next = nextStallFrom(m_board.cycle());
        if (next >= m_board.cycle() + cyclesOf(us))
            break;
        m_board.runFor(resumeAt(next) - m_board.cycle());
    }
    timing.sprites = sprites;
}

bool Commodore::jiffyAsk(uint8_t byte, uint64_t clockPulled)
{
    auto since = [&](uint64_t cycle) { return double(cycle - clockPulled) / AvrBoard::cyclesPerUs; };
    const bool talkOrListen = byte >= 0x20 && byte < 0x60 && (byte & 0x1F) != 0x1F;
    idle(askFirstLookUs);
    bool answered = false;
    uint64_t answerStart = 0;
    // Looks at DATA every 11 cycles through the stretch, as open-roms does; the ROM looks within it too.
    while (since(m_board.cycle()) < askUs) {
        awake();
        if (m_board.isLow(BusLine::Data)) {
            answered = true;
            answerStart = m_board.boardChangedAt(BusLine::Data);
            break;
        }
        idle(11.16);
    }
    if (answered) {
        jiffyAnswers.append(char(byte));
        if (!waitFor(BusLine::Data, false, answerReleasedWithinUs)) {
            fail(QStringLiteral("the device kept DATA after answering the JiffyDOS question"));
            return false;
        }
        if (since(answerStart) < answerNotBeforeUs)
            fail(QStringLiteral("JiffyDOS answer %1 us after CLK, inside an ordinary gap").arg(since(answerStart)));
        if (since(m_board.boardChangedAt(BusLine::Data)) > askUs)
            fail(QStringLiteral("JiffyDOS answer released %1 us after CLK, after the computer went on")
                     .arg(since(m_board.boardChangedAt(BusLine::Data))));
        if (!talkOrListen)
            fail(QStringLiteral("the device answered the JiffyDOS question on command byte %1")
                     .arg(byte, 2, 16, QLatin1Char('0')));
    }
    // Every TALK and LISTEN decides anew, as the ROM clears its flag before sending one.
    if (byte >= 0x20 && byte < 0x60)
        m_jiffySession = answered && talkOrListen;
    return true;
}

Commodore::Got Commodore::jiffyReceive(uint8_t& byte)
{
    // We hold DATA, the device CLK until it has a byte.
    const uint64_t readyFrom = m_board.cycle();
    if (!waitFor(BusLine::Clock, false, holdOffLimitUs)) {
        fail(QStringLiteral("the device never became ready to send"));
        return Got::Broken;
    }
    countWait(readyFrom, m_board.boardChangedAt(BusLine::Clock));
    m_firstByte = false;
    idle(receiveGoAfterReadyUs);
    jiffyQuietWindow(70);
    m_board.pull(BusLine::Data, false); // Go
    const uint64_t go = m_board.cycle();
    auto at = [&](double us) { return go + cyclesOf(us); };
    auto runTo = [&](uint64_t cycle) {
        if (cycle > m_board.cycle())
            m_board.runFor(cycle - m_board.cycle());
    };
    auto usOf = [&](uint64_t cycle) { return double(int64_t(cycle - go)) / AvrBoard::cyclesPerUs; };
    bool released[5][2] = {};
    for (int pair = 0; pair < 5; ++pair) {
        const uint64_t steadyFrom = at(pairSteadyFromUs[pair] - jiffyMarginUs);
        runTo(at(jiffy.receiveSampleUs[pair]));
        released[pair][0] = !m_board.isLow(BusLine::Clock);
        released[pair][1] = !m_board.isLow(BusLine::Data);
        runTo(at(pairSteadyToUs[pair] + jiffyMarginUs));
        for (BusLine line : {BusLine::Clock, BusLine::Data}) {
            const uint64_t changed = m_board.boardChangedAt(line);
            if (changed > steadyFrom)
                fail(QStringLiteral("JiffyDOS %1 %2 changed %3 us after Go, inside %4-%5 us")
                         .arg(pair < 4 ? QStringLiteral("pair %1").arg(pair + 1) : QStringLiteral("state"))
                         .arg(line == BusLine::Clock ? QStringLiteral("CLK") : QStringLiteral("DATA"))
                         .arg(usOf(changed), 0, 'f', 2)
                         .arg(pairSteadyFromUs[pair] - jiffyMarginUs)
                         .arg(pairSteadyToUs[pair] + jiffyMarginUs));
        }
    }
    runTo(at(jiffy.receivePullDataUs));
    m_board.pull(BusLine::Data, true);
    m_lastByteEnd = m_board.cycle();
    uint8_t value = 0;
    for (int pair = 0; pair < 4; ++pair)
        value |= uint8_t((released[pair][0] ? 1 : 0) << (2 * pair) | (released[pair][1] ? 2 : 0) << (2 * pair));
    byte = value;
    const bool clockReleased = released[4][0];
    const bool dataReleased = released[4][1];
    if (!clockReleased && dataReleased)
        return Got::Byte;
    if (clockReleased && !dataReleased)
        return Got::EoiByte;
    if (clockReleased && dataReleased)
        return Got::TimedOut; // the error state: nothing (more) to send
    fail(QStringLiteral("JiffyDOS state after a byte: CLK and DATA both pulled"));
    return Got::Broken;
}

bool Commodore::jiffySend(uint8_t byte, bool eoi)
{
    // We hold CLK; the device holds DATA until it is ready for a byte.
    if (!waitFor(BusLine::Data, false, holdOffLimitUs)) {
        fail(QStringLiteral("the device never became ready for data"));
        return false;
    }
    idle(sendGoAfterReadyUs);
    jiffyQuietWindow(95);
    m_board.pull(BusLine::Clock, false); // Go
    m_board.pull(BusLine::Data, false);
    const uint64_t go = m_board.cycle();
    auto runTo = [&](double us) {
        const uint64_t cycle = go + cyclesOf(us);
        if (cycle > m_board.cycle())
            m_board.runFor(cycle - m_board.cycle());
    };
    // A 1 is a pulled line; the pairs carry bits 4 5, 6 7, 3 1, 2 0.
    static const int clockBit[4] = {4, 6, 3, 2};
    static const int dataBit[4] = {5, 7, 1, 0};
    int pairs[4];
    for (int pair = 0; pair < 4; ++pair)
        pairs[pair] = ((byte >> clockBit[pair]) & 1) | ((byte >> dataBit[pair]) & 1) << 1;
    auto put = [&](int pair) {
        m_board.pull(BusLine::Clock, pair & 1);
        m_board.pull(BusLine::Data, pair & 2);
    };
    if (jiffy.sendOnlyInWindows) {
        // Before each window a value that is neither this pair nor the one before (for the first, nor the
        // released lines of Go); the EOI flag's opposite before its own window.
        for (int pair = 0; pair < 4; ++pair) {
            const int before = pair > 0 ? pairs[pair - 1] : 0;
            int other = 0;
            while (other == pairs[pair] || other == before)
                ++other;
            runTo(pair > 0 ? sendValidToUs[pair - 1] - jiffy.sendWindowMarginUs : sendFirstSetEarliestUs);
            put(other);
            runTo(sendValidFromUs[pair] + jiffy.sendWindowMarginUs);
            put(pairs[pair]);
        }
        runTo(sendValidToUs[3] - jiffy.sendWindowMarginUs);
        m_board.pull(BusLine::Data, false);
        m_board.pull(BusLine::Clock, eoi);
        runTo(sendValidFromUs[4] + jiffy.sendWindowMarginUs);
    } else {
        for (int pair = 0; pair < 4; ++pair) {
            runTo(jiffy.sendSetUs[pair]);
            put(pairs[pair]);
        }
        runTo(jiffy.sendEoiUs);
    }
    m_board.pull(BusLine::Data, false);
    m_board.pull(BusLine::Clock, !eoi);
    const double lookUs = jiffy.sendReadDataUs > 0 ? jiffy.sendReadDataUs : takeDataByUs;
    runTo(lookUs);
    const uint64_t taken = m_board.boardChangedAt(BusLine::Data);
    if (!m_board.isLow(BusLine::Data)) {
        fail(QStringLiteral("JiffyDOS byte %1 not taken by %2 us after Go").arg(byte, 2, 16, QLatin1Char('0')).arg(lookUs));
        return false;
    }
    if (double(int64_t(taken - go)) / AvrBoard::cyclesPerUs < takeDataNotBeforeUs)
        fail(QStringLiteral("JiffyDOS byte taken %1 us after Go, before the EOI flag was sure")
                 .arg(double(int64_t(taken - go)) / AvrBoard::cyclesPerUs));
    if (eoi) {
        runTo(jiffy.sendClockAfterEoiUs);
        m_board.pull(BusLine::Clock, true);
    }
    m_lastByteEnd = m_board.cycle();
    return true;
}

Commodore::End Commodore::jiffyLoadStream(Transfer& t)
{
    auto runTo = [&](uint64_t cycle) {
        if (cycle > m_board.cycle())
            m_board.runFor(cycle - m_board.cycle());
    };
    auto usBetween = [](uint64_t from, uint64_t to) { return double(int64_t(to - from)) / AvrBoard::cyclesPerUs; };
    // After the turnaround the device holds CLK and we hold DATA.
    for (;;) {
        m_doing = QStringLiteral("JiffyDOS LOAD, escape mode after %1 bytes").arg(t.data.size());
        pull(BusLine::Data, false);
        const uint64_t readyFrom = m_board.cycle();
        if (!waitFor(BusLine::Clock, false, holdOffLimitUs)) {
            fail(QStringLiteral("the device never announced a block or the end of the LOAD"));
            return End::Broken;
        }
        const uint64_t announced = m_board.boardChangedAt(BusLine::Clock);
        countWait(readyFrom, announced);
        idle(announcementLookUs);
        if (!m_board.isLow(BusLine::Data)) {
            // The end: CLK pulled soon for "no error", released for an error.
            if (!waitFor(BusLine::Clock, true, endPulseWithinUs)) {
                m_lastByteEnd = m_board.cycle();
                return End::TimedOut;
            }
            if (usBetween(announced, m_board.boardChangedAt(BusLine::Clock)) < announcementHoldUs)
                fail(QStringLiteral("JiffyDOS LOAD end announced for only %1 us")
                         .arg(usBetween(announced, m_board.boardChangedAt(BusLine::Clock))));
            m_lastByteEnd = m_board.cycle();
            return End::Eoi;
        }
        ++jiffyLoadBlocks;
        // The block: the first Go once the device let DATA go, every further one timed from the last.
        uint64_t lastGo = 0;
        for (bool first = true;; first = false) {
            m_doing = QStringLiteral("JiffyDOS LOAD, byte %1").arg(t.data.size());
            if (first) {
                if (!waitFor(BusLine::Data, false, holdOffLimitUs)) {
                    fail(QStringLiteral("the device never began the announced block"));
                    return End::Broken;
                }
                const double held = usBetween(announced, m_board.boardChangedAt(BusLine::Data));
                if (held < announcementHoldUs)
                    fail(QStringLiteral("JiffyDOS LOAD block announced for only %1 us").arg(held));
                idle(firstGoAfterReadyUs);
            } else {
                runTo(lastGo + cyclesOf(jiffy.loadNextGoUs));
            }
            jiffyQuietWindow(60);
            const uint64_t flagSet = std::max(m_board.boardChangedAt(BusLine::Clock), m_board.boardChangedAt(BusLine::Data));
            if (!first && usBetween(lastGo, flagSet) > earliestNextGoUs - flagBeforeGoUs - jiffyMarginUs)
                fail(QStringLiteral("JiffyDOS LOAD flag set %1 us after the last Go, too late for the next")
                         .arg(usBetween(lastGo, flagSet), 0, 'f', 2));
            if (m_board.isLow(BusLine::Data)) {
                fail(QStringLiteral("the device held DATA at the LOAD's Go"));
                return End::Broken;
            }
            // From Go on the computer's times are exact: no video-chip stall in the window it chose.
            m_board.pull(BusLine::Data, true); // Go
            const uint64_t go = m_board.cycle();
            auto at = [&](double us) { return go + cyclesOf(us); };
            runTo(at(jiffy.loadFlagSampleUs));
            const bool escape = m_board.isLow(BusLine::Clock);
            // The flag stands from before Go through every computer's look at it.
            runTo(at(flagSteadyToUs + jiffyMarginUs));
            if (m_board.boardChangedAt(BusLine::Clock) > at(-flagBeforeGoUs))
                fail(QStringLiteral("JiffyDOS LOAD flag changed %1 us after Go, before every computer read it")
                         .arg(usBetween(go, m_board.boardChangedAt(BusLine::Clock)), 0, 'f', 2));
            runTo(at(jiffy.loadReleaseDataUs));
            m_board.pull(BusLine::Data, false);
            lastGo = go;
            // After an escape the device holds CLK until it announces again.
            if (escape)
                break;
            bool released[4][2] = {};
            for (int pair = 0; pair < 4; ++pair) {
                const uint64_t steadyFrom = at(loadPairSteadyFromUs[pair] - jiffyMarginUs);
                runTo(at(jiffy.loadSampleUs[pair]));
                released[pair][0] = !m_board.isLow(BusLine::Clock);
                released[pair][1] = !m_board.isLow(BusLine::Data);
                runTo(at(loadPairSteadyToUs[pair] + jiffyMarginUs));
                for (BusLine line : {BusLine::Clock, BusLine::Data}) {
                    const uint64_t changed = m_board.boardChangedAt(line);
                    if (changed > steadyFrom)
                        fail(QStringLiteral("JiffyDOS LOAD pair %1 %2 changed %3 us after Go, inside %4-%5 us")
                                 .arg(pair + 1)
                                 .arg(line == BusLine::Clock ? QStringLiteral("CLK") : QStringLiteral("DATA"))
                                 .arg(usBetween(go, changed), 0, 'f', 2)
                                 .arg(loadPairSteadyFromUs[pair] - jiffyMarginUs)
                                 .arg(loadPairSteadyToUs[pair] + jiffyMarginUs));
                }
            }
            uint8_t value = 0;
            for (int pair = 0; pair < 4; ++pair)
                value |= uint8_t((released[pair][0] ? 1 : 0) << (2 * pair) | (released[pair][1] ? 2 : 0) << (2 * pair));
            t.data.append(char(value));
            ++m_byteIndex;
            m_lastByteEnd = m_board.cycle();
            if (afterLoadByte)
                afterLoadByte(t.data.size());
        }
    }
}
