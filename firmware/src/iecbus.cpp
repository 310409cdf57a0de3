// The bus's byte protocol with the timing of the serial bus: bit set-up and hold of a device talking to a C64,
// the EOI handshakes, the frame handshake and the time between bytes. Waits poll the lines with interrupts on;
// every change of a line that the ATN interrupt also changes is made in a short critical section that first
// checks whether ATN came, so an answer to ATN is never undone.
#include "iecbus.h"

#include "clock.h"
#include "lines.h"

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

// Interrupts are off here.
inline void onPinChange()
{
    if (s_reset.asserted()) {
        s_resetSeen = true;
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
        if (s_clock.ddr)
            releaseAll();
    }
}

Result receive(uint8_t& byte, bool& eoi, bool underAtn)
{
    eoi = false;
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
    for (uint8_t bit = 0; bit < 8; ++bit) {
        start = Clock::now();
        while (s_clock.asserted()) {
            if (interrupted())
                return interruption();
            if (Clock::since(start) >= Clock::us(stalledBitUs))
                return Result::Timeout;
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

Result sendNothing()
{
    while (Clock::since(s_lastByteEnd) < Clock::us(betweenBytesUs)) {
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
