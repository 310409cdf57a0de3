// Timer 1 as the board's clock: free-running at F_CPU / 8, its overflow counted in an interrupt.
#include "clock.h"

#include <avr/interrupt.h>
#include <util/atomic.h>

static_assert(F_CPU == 16000000UL, "the tick is half a microsecond at 16 MHz");

namespace {
volatile uint16_t s_overflows = 0;
}

ISR(TIMER1_OVF_vect)
{
    ++s_overflows;
}

namespace Clock {

void begin()
{
    TCCR1A = 0;
    TCCR1B = _BV(CS11); // prescaler 8
    TCNT1 = 0;
    TIFR1 = _BV(TOV1);
    TIMSK1 = _BV(TOIE1);
}

void delayTicks(uint16_t ticks)
{
    const uint16_t start = now();
    while (since(start) < ticks) {
    }
}

uint32_t millis()
{
    uint16_t high;
    uint16_t low;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        high = s_overflows;
        low = TCNT1;
        // An overflow that happened after interrupts went off is not counted yet.
        if ((TIFR1 & _BV(TOV1)) && low < 0x8000)
            ++high;
    }
    const uint32_t ticks = (static_cast<uint32_t>(high) << 16) | low;
    return ticks >> 11; // 2048 ticks = 1.024 ms
}

} // namespace Clock
