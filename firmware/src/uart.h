// The serial link to the host: interrupt-driven in both directions, through ring buffers, so the bus code
// never waits for a byte to leave and nothing arriving is lost while it times a bit.
#pragma once

#include <stdint.h>

namespace Uart {

// Room for the chunk being sent on the bus plus the next one arriving behind it.
constexpr uint16_t receiveCapacity = 512;
constexpr uint8_t transmitCapacity = 64;

void begin();

// For code that keeps interrupts off for a while (a fast bus byte): moves a byte that arrived into the ring,
// as the interrupt would. Cheap when nothing came.
void receiveWhileInterruptsOff();

uint16_t available();
// The next byte without taking it; call only when available() > 0.
uint8_t peek();
uint8_t take();
void discardAll();

// Queues one byte; waits while the transmit ring is full (it always drains) and while a block is on its way,
// so bytes leave in the order they were put.
void put(uint8_t byte);
// Sends length bytes straight from data after what is queued, without copying them: data must stay as it
// is until blockBusy() is false. Waits for an earlier block first.
void putBlock(const uint8_t* data, uint8_t length);
bool blockBusy();
void put(const char* text);
void putFromFlash(const char* text);
// True when every queued byte has left.
bool idle();

} // namespace Uart
