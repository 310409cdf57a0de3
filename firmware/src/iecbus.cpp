// The bus's byte protocol with the timing of the serial bus: bit set-up and hold of a device talking to a C64,
// the EOI handshakes, the frame handshake and the time between bytes. Waits poll the lines with interrupts on;
// every change of a line that the ATN interrupt also changes is made in a short critical section that first
// checks whether ATN came, so an answer to ATN is never undone.
// A JiffyDOS session's data bytes have no handshake per bit: from the computer's Go edge on, both sides move
// and read the lines at fixed times, so that part runs with interrupts off against Timer 1 (half µs), and the
// serial link's received bytes are moved to their ring by hand meanwhile. Its LOAD protocol sends a file's
// bytes in blocks the same way, each byte started by the computer's Go alone.
#include "iecbus.h"

#include "clock.h"
#include "lines.h"
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <util/atomic.h>

namespace {

// Talking to a C64: each bit valid at least 60 µs, and set up (CLK held) about as long: the table allows
// 20 µs, but the video chip stops a C64 for up to 65 µs (a badline with eight sprites), after which its loop
// takes a few more to look; a shorter half of a bit can pass unseen and the bit is lost.
constexpr uint16_t bitSetupUs = 85;
constexpr uint16_t bitValidUs = 85;
constexpr uint16_t betweenBytesUs = 105;
constexpr uint16_t eoiTimeoutUs = 200;       // a talker that waits longer signals EOI
constexpr uint16_t eoiAcknowledgeUs = 90;    // a listener holds DATA at least 80 µs for it
constexpr uint16_t frameHandshakeUs = 1000;  // the listener accepts a byte within this
constexpr uint16_t talkAttentionHoldUs = 85; // after the turnaround, before the first byte
constexpr uint16_t stalledBitUs = 5000;      // a talker in the middle of a byte that takes longer is gone
constexpr uint16_t eoiAnswerUs = 10000;      // a listener that never answers the EOI is gone
// A computer takes CLK with ATN or a little later (a C64 after about 22 µs, more when its video chip stops
// it), and looks for the devices' DATA within 1000 µs: a CLK still released well after that is a byte
// offered by a computer that never took it.
constexpr uint16_t atnClockTakenUs = 1500;

// JiffyDOS. The computer asks during the last bit of a command byte: it holds CLK about 400 µs instead of 60.
// The answer is DATA pulled for 100 µs, begun well after any ordinary gap (a 1541 takes 218 µs as the sign)
// and ended before the computer lets CLK go.
constexpr uint16_t jiffyAnswerAfterUs = 230;
constexpr uint16_t jiffyAnswerHoldUs = 100;
// Times in Timer 1 ticks (half µs) after the Go edge. The lines move from half a µs before to 5 µs after the
// time named here (the polling loop's look at the edge, the tick's phase, a serial byte moved meanwhile);
// each time is put so that this spread sits inside the window that C64 (PAL and NTSC), C128, VIC-20 and
// open-roms computers all leave, at least half a µs from either end.
// Device to computer (Go = DATA released): the four bit pairs, then the state after the byte.
constexpr uint8_t jiffyPairTicks[4] = {10, 36, 57, 79};
constexpr uint8_t jiffyStateTicks = 100;
constexpr uint8_t jiffyEoiHoldTicks = 140; // the EOI state stays until the computer has read it
// Computer to device (Go = CLK released): where each pair is read, then the EOI flag on CLK.
constexpr uint8_t jiffySampleTicks[4] = {28, 52, 74, 100};
constexpr uint8_t jiffyEoiSampleTicks = 128;
// Waits for Go with interrupts off for this long at a time, then lets the clock's interrupt run.
constexpr uint16_t jiffyQuietRoundUs = 2000;
// The LOAD protocol (Go = DATA pulled by the computer, let go again within 12 µs). The escape flag on CLK is
// read up to 5.4 µs after Go, so the first pair comes later than in a plain byte; the next byte's flag is set
// after the computer read the last pair (48.7 µs) and at least 4 µs before the earliest next Go (82.1 µs).
constexpr uint8_t jiffyLoadPairTicks[4] = {15, 36, 57, 79};
constexpr uint8_t jiffyLoadFlagTicks = 110;
// The state that announces a block or the end stays this long: the computer looks within 75 µs.
constexpr uint16_t jiffyLoadAnnounceUs = 100;
// After the end: CLK pulled this long says "no error" (the computer looks for it for 1100 µs).
constexpr uint16_t jiffyLoadEndPulseUs = 100;

Line s_atn;
Line s_clock;
Line s_data;
Line s_reset;
Line s_srq;
bool s_started = false;

volatile bool s_atnPending = false;
volatile bool s_resetSeen = false;
// Under ATN: the computer has taken CLK since ATN came (only then does a released CLK offer a byte), and when
// ATN came.
volatile bool s_clockTaken = false;
volatile uint16_t s_atnSince = 0;
uint16_t s_lastByteEnd = 0;

uint8_t s_device = 8;
bool s_jiffyEnabled = true;
volatile bool s_jiffy = false; // this session's data bytes are JiffyDOS bytes
bool s_jiffyEoiTaken = false;   // the listener's last byte came: only ATN follows
// LOAD: the time of the last byte's Go, and whether the next escape flag is timed from it (inside a block)
// or set at once (the first byte after an announcement).
uint16_t s_loadGo = 0;
bool s_loadTimed = false;

// Interrupts are off here.
inline void onPinChange()
{
    if (s_reset.asserted()) {
        s_resetSeen = true;
        s_jiffy = false;
        *s_clock.ddr &= static_cast<uint8_t>(~s_clock.mask);
        *s_data.ddr &= static_cast<uint8_t>(~s_data.mask);
        return;
    }
    if (s_atn.asserted()) {
        // Every device answers ATN at once by holding DATA, and a talker lets go of CLK. Whether the computer
        // holds CLK already is noted now: the main code may come to look only after the computer took CLK and
        // let it go again to offer the first byte.
        *s_clock.ddr &= static_cast<uint8_t>(~s_clock.mask);
        *s_data.ddr |= s_data.mask;
        s_atnPending = true;
        s_clockTaken = s_clock.asserted();
        s_atnSince = Clock::now();
    }
}

// Changes a line unless ATN arrived since the caller last looked; false in that case.
inline bool changeUnlessAtn(Line& line, bool releasedLevel)
{
    bool done = false;
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        if (!s_atnPending && !s_resetSeen) {
            if (releasedLevel)
                *line.ddr &= static_cast<uint8_t>(~line.mask);
            else
                *line.ddr |= line.mask;
            done = true;
        }
    }
    return done;
}

inline Bus::Result interruption()
{
    return s_resetSeen ? Bus::Result::Reset : Bus::Result::Atn;
}

inline bool interrupted()
{
    return s_atnPending || s_resetSeen;
}

// A command byte under ATN: TALK or LISTEN to this device (bits 0-6 are enough to tell).
inline bool talkOrListenToUs(uint8_t lowSevenBits)
{
    const uint8_t kind = lowSevenBits & 0x60;
    return (kind == 0x20 || kind == 0x40) && (lowSevenBits & 0x1F) == s_device;
}

// Every TALK and LISTEN decides the session that it opens; UNTALK, UNLISTEN and a TALK or LISTEN to another
// device end ours. Secondary addresses keep it.
inline void noteCommand(uint8_t byte, bool answered)
{
    if (byte >= 0x20 && byte < 0x60)
        s_jiffy = answered && talkOrListenToUs(byte & 0x7F);
    s_jiffyEoiTaken = false;
}

// The timed part of a byte keeps the lines' registers at hand: each change and each look is a few cycles,
// so CLK and DATA move together and the times below hold to a few tenths of a µs.
struct FastLine
{
    volatile uint8_t* pin;
    volatile uint8_t* ddr;
    uint8_t mask;

    explicit FastLine(const Line& line)
        : pin(line.pin)
        , ddr(line.ddr)
        , mask(line.mask)
    {
    }
    __attribute__((always_inline)) bool pulled() const { return (*pin & mask) == 0; }
    __attribute__((always_inline)) void set(bool releasedLevel) const
    {
        if (releasedLevel)
            *ddr &= static_cast<uint8_t>(~mask);
        else
            *ddr |= mask;
    }
};

__attribute__((always_inline)) inline void jiffyWaitTicks(uint16_t go, uint8_t ticks)
{
    // There are at least 8 µs between two moments of a byte: room to move one serial byte first.
    if (UCSR0A & _BV(RXC0))
        Uart::receiveWhileInterruptsOff();
    while (static_cast<uint16_t>(TCNT1 - go) < ticks) {
    }
}

// Waits for line to reach the level of Go, with interrupts off and the serial link served by hand, so that
// the edge is seen within about a µs. Returns with interrupts off and Go's time in go, or false (interrupts
// on) when ATN or RESET came first.
__attribute__((always_inline)) inline bool jiffyAwaitGo(const FastLine& line, bool releasedLevel, uint16_t& go)
{
    const uint8_t wanted = releasedLevel ? line.mask : 0;
    const FastLine atn(s_atn);
    for (;;) {
        cli();
        if (s_atnPending || s_resetSeen || s_reset.asserted())
            break;
        const uint16_t round = TCNT1;
        do {
            // A serial byte waits in the UART's own two-byte buffer meanwhile (16 looks take about 1 µs each,
            // a byte at 500000 baud 20 µs): moving it seldom keeps the look at the edge steady.
            for (uint8_t n = 0; n < 16; ++n) {
                if ((*line.pin & line.mask) == wanted) {
                    go = TCNT1;
                    return true;
                }
                if (atn.pulled())
                    goto interrupted;
            }
            if (UCSR0A & _BV(RXC0)) {
                const uint16_t before = TCNT1;
                Uart::receiveWhileInterruptsOff();
                if ((*line.pin & line.mask) == wanted) {
                    // The edge came while the byte was moved (a few µs): halfway is the best guess.
                    go = static_cast<uint16_t>(before + static_cast<uint16_t>(TCNT1 - before) / 2);
                    return true;
                }
            }
        } while (static_cast<uint16_t>(TCNT1 - round) < Clock::us(jiffyQuietRoundUs));
        sei();
    }
interrupted:
    sei();
    // The pin-change interrupt runs here and answers the ATN.
    __asm__ __volatile__("nop");
    return false;
}

// Device to computer: R1 (CLK released), Go (DATA released by the computer), four bit pairs (a 1 released),
// then the state: CLK held for a byte with more to come, CLK released with DATA held for the last one.
Bus::Result jiffySend(uint8_t byte, bool last)
{
    // The computer holds DATA between bytes (it took it after reading the previous byte's state).
    uint16_t start = Clock::now();
    while (s_data.released()) {
        if (interrupted())
            return interruption();
        if (Clock::since(start) >= Clock::us(frameHandshakeUs))
            return Bus::Result::FrameError;
    }
    if (!changeUnlessAtn(s_clock, true))
        return interruption();
    const FastLine clock(s_clock);
    const FastLine data(s_data);
    uint16_t go;
    if (!jiffyAwaitGo(data, true, go))
        return interruption();
    for (uint8_t pair = 0; pair < 4; ++pair) {
        jiffyWaitTicks(go, jiffyPairTicks[pair]);
        clock.set((byte & 1) != 0);
        data.set((byte & 2) != 0);
        byte = static_cast<uint8_t>(byte >> 2);
    }
    jiffyWaitTicks(go, jiffyStateTicks);
    clock.set(last);
    data.set(!last);
    if (last) {
        jiffyWaitTicks(go, jiffyEoiHoldTicks);
        clock.set(false);
        data.set(true);
    }
    sei();
    if (!last) {
        // The computer takes DATA once it has read the state; until then a released DATA is no Go.
        start = Clock::now();
        while (s_data.released()) {
            if (interrupted())
                return interruption();
            if (Clock::since(start) >= Clock::us(frameHandshakeUs))
                return Bus::Result::FrameError;
        }
    }
    s_lastByteEnd = Clock::now();
    return Bus::Result::Ok;
}

// Computer to device: S1 (DATA released), Go (CLK released by the computer), four bit pairs read (a 1
// pulled) in the order 4 5, 6 7, 3 1, 2 0, then CLK: held for more, released for the last byte; DATA taken
// at once says the byte arrived.
Bus::Result jiffyReceive(uint8_t& byte, bool& eoi)
{
    // After the EOI byte the computer ends the session under ATN, and may let CLK go just before it: that is
    // no Go, so DATA stays held.
    for (;;) {
        if (interrupted())
            return interruption();
        if (!s_jiffyEoiTaken && s_atn.released() && s_clock.asserted())
            break;
    }
    if (!changeUnlessAtn(s_data, true))
        return interruption();
    const FastLine clock(s_clock);
    const FastLine data(s_data);
    uint16_t go;
    if (!jiffyAwaitGo(clock, true, go))
        return interruption();
    static constexpr uint8_t clockBits[4] = {0x10, 0x40, 0x08, 0x04};
    static constexpr uint8_t dataBits[4] = {0x20, 0x80, 0x02, 0x01};
    const FastLine atn(s_atn);
    uint8_t value = 0;
    for (uint8_t pair = 0; pair < 4; ++pair) {
        jiffyWaitTicks(go, jiffySampleTicks[pair]);
        const bool clockPulled = clock.pulled();
        const bool dataPulled = data.pulled();
        if (clockPulled)
            value |= clockBits[pair];
        if (dataPulled)
            value |= dataBits[pair];
        // CLK let go just before an ATN (a KERNAL's UNLISTEN) looked like a Go: there is no byte.
        if (atn.pulled()) {
            sei();
            __asm__ __volatile__("nop");
            return interruption();
        }
    }
    jiffyWaitTicks(go, jiffyEoiSampleTicks);
    eoi = !clock.pulled();
    data.set(false);
    sei();
    s_jiffyEoiTaken = eoi;
    byte = value;
    return Bus::Result::Ok;
}

// LOAD: the escape flag on CLK (pulled: the block ends after this Go) and DATA released for the Go, at the
// flag's time after the last byte, then the Go itself. Returns with interrupts off and Go's time in go, or
// false (interrupts on) at ATN or RESET.
bool jiffyLoadFlag(bool escape, uint16_t& go)
{
    const FastLine clock(s_clock);
    const FastLine data(s_data);
    cli();
    if (s_loadTimed)
        jiffyWaitTicks(s_loadGo, jiffyLoadFlagTicks);
    if (interrupted()) {
        sei();
        return false;
    }
    clock.set(!escape);
    data.set(true);
    if (!jiffyAwaitGo(data, false, go))
        return false;
    s_loadGo = go;
    s_loadTimed = true;
    return true;
}

// Escape mode: waits until the computer lets go of DATA (it holds it after the turnaround, and for the Go
// of an escape), then puts the announcement (DATA pulled: a block follows) and CLK released for it to see.
bool jiffyLoadAnnounce(bool more)
{
    while (s_data.asserted()) {
        if (interrupted())
            return false;
    }
    if (!changeUnlessAtn(s_data, !more) || !changeUnlessAtn(s_clock, true))
        return false;
    Clock::delayUs(jiffyLoadAnnounceUs);
    s_loadTimed = false;
    return !interrupted();
}

} // namespace

ISR(PCINT2_vect)
{
    if (s_started)
        onPinChange();
}

ISR(PCINT0_vect, ISR_ALIASOF(PCINT2_vect));

namespace Bus {

bool begin(const Pins& pins)
{
    Line atn, clock, data, reset, srq;
    if (!atn.attach(pins.atn) || !clock.attach(pins.clock) || !data.attach(pins.data) || !reset.attach(pins.reset)
        || !srq.attach(pins.srqIn) || pins.atn < 2 || pins.clock < 2 || pins.data < 2 || pins.reset < 2
        || pins.srqIn < 2)
        return false;
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        s_started = false;
        PCMSK0 = 0;
        PCMSK2 = 0;
        s_atnPending = false;
        if (s_clock.ddr)
            releaseAll();
        s_atn = atn;
        s_clock = clock;
        s_data = data;
        s_reset = reset;
        s_srq = srq;
        s_atn.makeInput(false);
        s_clock.makeInput(false);
        s_data.makeInput(false);
        // Only read; a pull-up keeps an unwired RESET from floating into resets.
        s_reset.makeInput(true);
        s_srq.makeInput(true);
        s_atn.watchChanges();
        s_reset.watchChanges();
        PCIFR = _BV(PCIF0) | _BV(PCIF2);
        s_atnPending = false;
        s_resetSeen = s_reset.asserted();
        s_started = true;
        // ATN already low: answer it now, as the interrupt would have.
        onPinChange();
    }
    return true;
}

void answerJiffyAs(uint8_t device, bool enabled)
{
    s_device = device;
    s_jiffyEnabled = enabled;
    s_jiffy = false;
}

bool jiffySession()
{
    return s_jiffy;
}

bool started()
{
    return s_started;
}

void releaseAll()
{
    // An ATN that came meanwhile keeps its answer: DATA stays held for it.
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        *s_clock.ddr &= static_cast<uint8_t>(~s_clock.mask);
        if (!s_atnPending)
            *s_data.ddr &= static_cast<uint8_t>(~s_data.mask);
    }
}

void holdData()
{
    changeUnlessAtn(s_data, false);
}

bool atnPending()
{
    return s_atnPending;
}

bool takeAtn()
{
    bool pending;
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        pending = s_atnPending;
        s_atnPending = false;
    }
    return pending;
}

bool atnAsserted()
{
    return s_atn.asserted();
}

bool resetActive()
{
    return s_resetSeen || s_reset.asserted();
}

bool takeReset()
{
    bool seen;
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        seen = s_resetSeen || s_reset.asserted();
        s_resetSeen = false;
    }
    return seen;
}

void awaitResetEnd()
{
    for (;;) {
        cli();
        if (s_reset.released())
            break;
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    // Interrupts are off: the flags and the answer to ATN change together.
    s_resetSeen = false;
    s_atnPending = false;
    onPinChange();
    sei();
}

void stop()
{
    ATOMIC_BLOCK(ATOMIC_FORCEON)
    {
        s_started = false;
        PCMSK0 = 0;
        PCMSK2 = 0;
        s_atnPending = false;
        s_resetSeen = false;
        s_jiffy = false;
        if (s_clock.ddr)
            releaseAll();
    }
}

Result receive(uint8_t& byte, bool& eoi, bool underAtn)
{
    eoi = false;
    if (!underAtn && s_jiffy)
        return jiffyReceive(byte, eoi);
    // Hold-off: the talker releases CLK when it is ready to send; no limit. Under ATN a released CLK offers a
    // byte only once the computer has taken it since ATN: a C64 pulls ATN first and CLK a while later (and
    // lets CLK go just before the ATN of an UNLISTEN), and letting DATA go meanwhile tells it that no device
    // is there.
    for (;;) {
        if (interrupted())
            return interruption();
        if (underAtn && s_atn.released())
            return Result::AtnReleased;
        if (s_clock.asserted()) {
            if (underAtn)
                s_clockTaken = true;
        } else if (!underAtn || s_clockTaken || Clock::since(s_atnSince) >= Clock::us(atnClockTakenUs)) {
            break;
        }
    }
    // ATN and CLK let go together (the turnaround after TALK) may have been read as ATN still low.
    if (underAtn && s_atn.released())
        return Result::AtnReleased;
    if (!changeUnlessAtn(s_data, true))
        return interruption();

    // The talker takes CLK within 200 µs, or it signals EOI and we acknowledge it.
    uint16_t start = Clock::now();
    while (s_clock.released()) {
        if (interrupted())
            return interruption();
        if (!eoi && Clock::since(start) >= Clock::us(eoiTimeoutUs)) {
            eoi = true;
            if (!changeUnlessAtn(s_data, false))
                return interruption();
            Clock::delayUs(eoiAcknowledgeUs);
            if (!changeUnlessAtn(s_data, true))
                return interruption();
            start = Clock::now();
        } else if (eoi && Clock::since(start) >= Clock::us(stalledBitUs)) {
            return Result::Timeout;
        }
    }

    uint8_t value = 0;
    bool answered = false;
    for (uint8_t bit = 0; bit < 8; ++bit) {
        start = Clock::now();
        // Before the last bit of a TALK or LISTEN to us a JiffyDOS computer holds CLK long: it asks.
        const bool mayAnswer = underAtn && bit == 7 && s_jiffyEnabled && talkOrListenToUs(value >> 1);
        bool answering = false;
        while (s_clock.asserted()) {
            if (interrupted())
                return interruption();
            const uint16_t held = Clock::since(start);
            if (held >= Clock::us(stalledBitUs))
                return Result::Timeout;
            if (mayAnswer && !answered && held >= Clock::us(jiffyAnswerAfterUs)) {
                if (!changeUnlessAtn(s_data, false))
                    return interruption();
                answered = answering = true;
            } else if (answering && held >= Clock::us(jiffyAnswerAfterUs + jiffyAnswerHoldUs)) {
                if (!changeUnlessAtn(s_data, true))
                    return interruption();
                answering = false;
            }
        }
        const bool one = s_data.released();
        value = static_cast<uint8_t>((value >> 1) | (one ? 0x80 : 0));
        start = Clock::now();
        while (s_clock.released()) {
            if (interrupted())
                return interruption();
            if (Clock::since(start) >= Clock::us(stalledBitUs))
                return Result::Timeout;
        }
    }
    // Frame handshake: byte accepted.
    if (!changeUnlessAtn(s_data, false))
        return interruption();
    if (underAtn)
        noteCommand(value, answered);
    byte = value;
    return Result::Ok;
}

Result turnaround()
{
    const uint16_t start = Clock::now();
    while (s_clock.asserted()) {
        if (interrupted())
            return interruption();
        if (Clock::since(start) >= Clock::us(stalledBitUs))
            return Result::Timeout;
    }
    if (!changeUnlessAtn(s_clock, false) || !changeUnlessAtn(s_data, true))
        return interruption();
    Clock::delayUs(talkAttentionHoldUs);
    s_lastByteEnd = Clock::now();
    return Result::Ok;
}

Result send(uint8_t byte, bool last)
{
    if (s_jiffy)
        return jiffySend(byte, last);
    while (Clock::since(s_lastByteEnd) < Clock::us(betweenBytesUs)) {
    }
    // Ready to send; the listener answers when it is ready for data, whenever that is.
    if (!changeUnlessAtn(s_clock, true))
        return interruption();
    while (s_data.asserted()) {
        if (interrupted())
            return interruption();
    }
    if (last) {
        // Not taking CLK is the EOI: the listener acknowledges with a pulse on DATA.
        uint16_t start = Clock::now();
        while (s_data.released()) {
            if (interrupted())
                return interruption();
            if (Clock::since(start) >= Clock::us(eoiAnswerUs))
                return Result::Timeout;
        }
        start = Clock::now();
        while (s_data.asserted()) {
            if (interrupted())
                return interruption();
            if (Clock::since(start) >= Clock::us(eoiAnswerUs))
                return Result::Timeout;
        }
    }
    if (!changeUnlessAtn(s_clock, false))
        return interruption();

    for (uint8_t bit = 0; bit < 8; ++bit) {
        if (!changeUnlessAtn(s_data, (byte & 1) != 0))
            return interruption();
        byte >>= 1;
        Clock::delayUs(bitSetupUs);
        if (!changeUnlessAtn(s_clock, true))
            return interruption();
        Clock::delayUs(bitValidUs);
        if (!changeUnlessAtn(s_clock, false))
            return interruption();
    }
    if (!changeUnlessAtn(s_data, true))
        return interruption();

    const uint16_t start = Clock::now();
    while (s_data.released()) {
        if (interrupted())
            return interruption();
        if (Clock::since(start) >= Clock::us(frameHandshakeUs))
            return Result::FrameError;
    }
    s_lastByteEnd = Clock::now();
    return Result::Ok;
}

Result loadMore()
{
    return jiffyLoadAnnounce(true) ? Result::Ok : interruption();
}

Result loadBlock(uint8_t count, uint8_t& sent)
{
    const FastLine clock(s_clock);
    const FastLine data(s_data);
    sent = 0;
    for (;;) {
        // The next byte's flag is due about 15 µs after the last pair: only what is in the ring now goes.
        const bool escape = sent == count || Uart::available() == 0;
        uint8_t byte = escape ? 0 : Uart::peek();
        uint16_t go;
        if (!jiffyLoadFlag(escape, go))
            return interruption();
        if (escape) {
            sei();
            // CLK stays held: the computer waits for the next announcement.
            s_loadTimed = false;
            return interrupted() ? interruption() : Result::Ok;
        }
        for (uint8_t pair = 0; pair < 4; ++pair) {
            jiffyWaitTicks(go, jiffyLoadPairTicks[pair]);
            clock.set((byte & 1) != 0);
            data.set((byte & 2) != 0);
            byte = static_cast<uint8_t>(byte >> 2);
        }
        // The serial link's and the clock's interrupts run before the next flag.
        sei();
        Uart::take();
        ++sent;
    }
}

Result loadEnd(bool error)
{
    if (jiffyLoadAnnounce(false) && !error) {
        if (changeUnlessAtn(s_clock, false)) {
            Clock::delayUs(jiffyLoadEndPulseUs);
            changeUnlessAtn(s_clock, true);
        }
    }
    // Nothing more: the computer ends the session under ATN.
    for (;;) {
        cli();
        if (interrupted())
            break;
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
    return interruption();
}

Result sendNothing()
{
    // JiffyDOS: CLK released, and no bits after the Go: the computer reads the error state (both released).
    while (!s_jiffy && Clock::since(s_lastByteEnd) < Clock::us(betweenBytesUs)) {
    }
    if (!changeUnlessAtn(s_clock, true))
        return interruption();
    for (;;) {
        cli();
        if (interrupted())
            break;
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
    return interruption();
}

} // namespace Bus
