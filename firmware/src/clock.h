// Time on the board: Timer 1 counts half microseconds; its overflows extend it to a 32-bit count.
#pragma once

#include <avr/io.h>
#include <stdint.h>

namespace Clock {

constexpr uint16_t ticksPerMicrosecond = 2;

void begin();

// The 16-bit counter itself, for short intervals (up to 32 ms) measured as differences.
inline uint16_t now() { return TCNT1; }
inline uint16_t since(uint16_t start) { return static_cast<uint16_t>(TCNT1 - start); }
inline constexpr uint16_t us(uint16_t micros) { return static_cast<uint16_t>(micros * ticksPerMicrosecond); }

void delayTicks(uint16_t ticks);
inline void delayUs(uint16_t micros) { delayTicks(us(micros)); }

// Milliseconds (of 1.024 ms each) since start; wraps after about 49 days.
uint32_t millis();

} // namespace Clock
