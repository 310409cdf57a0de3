// USART0 at BOARD_BAUD with double speed, 8N1; receive and transmit rings filled and drained by interrupts.
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <util/atomic.h>

namespace {

// Indices wrap with a bitwise and instead of a division, which is only right when the capacity is
// a power of two.
static_assert((Uart::receiveCapacity & (Uart::receiveCapacity - 1)) == 0, "ring sizes are powers of two");
static_assert((Uart::transmitCapacity & (Uart::transmitCapacity - 1)) == 0, "ring sizes are powers of two");

uint8_t s_rx[Uart::receiveCapacity];
// Head equal to tail means empty, so one slot stays unused and the ring holds at most 511 bytes.
volatile uint16_t s_rxHead = 0; // written by the interrupt
volatile uint16_t s_rxTail = 0; // written by the main code
uint8_t s_tx[Uart::transmitCapacity];
volatile uint8_t s_txHead = 0;
volatile uint8_t s_txTail = 0;

const uint8_t* volatile s_block = nullptr;
volatile uint8_t s_blockLeft = 0;

constexpr uint16_t rxMask = Uart::receiveCapacity - 1;
constexpr uint8_t txMask = Uart::transmitCapacity - 1;

} // namespace

namespace {

// Must run with interrupts off, as it does in the receive interrupt. Reading UDR0 also clears the
// receive flag, so it is read even when the ring has no room.
inline void takeReceived()
{
    const uint8_t byte = UDR0;
    const uint16_t head = s_rxHead;
    const uint16_t next = (head + 1) & rxMask;
    // A full ring drops the byte; the host never sends more than the board asked for, so this means a fault.
    if (next != s_rxTail) {
        s_rx[head] = byte;
        s_rxHead = next;
    }
}

} // namespace

ISR(USART_RX_vect)
{
    takeReceived();
}

ISR(USART_UDRE_vect)
{
    // The ring goes before the block: whatever was queued ahead of putBlock() leaves first.
    const uint8_t tail = s_txTail;
    if (tail != s_txHead) {
        UDR0 = s_tx[tail];
        s_txTail = (tail + 1) & txMask;
        return;
    }
    if (s_blockLeft) {
        const uint8_t* next = s_block;
        UDR0 = *next;
        s_block = next + 1;
        s_blockLeft = static_cast<uint8_t>(s_blockLeft - 1);
        return;
    }
    // This interrupt fires for as long as the data register is empty, so it is switched off when
    // nothing is left; put() and putBlock() switch it on again.
    UCSR0B &= static_cast<uint8_t>(~_BV(UDRIE0));
}

namespace Uart {

void begin()
{
    // Adding half the denominator rounds to the nearest divisor: 16 MHz and 115200 baud would give
    // 17 - 1 = 16.
    constexpr uint16_t divisor = static_cast<uint16_t>((F_CPU + 4UL * BOARD_BAUD) / (8UL * BOARD_BAUD) - 1);
    UBRR0H = static_cast<uint8_t>(divisor >> 8);
    UBRR0L = static_cast<uint8_t>(divisor);
    UCSR0A = _BV(U2X0);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

void receiveWhileInterruptsOff()
{
    if (UCSR0A & _BV(RXC0))
        takeReceived();
}

uint16_t available()
{
    uint16_t head;
    // The 8-bit CPU reads the index in two steps, and a byte arriving between them would mix old
    // and new halves. The mask handles wrapping: head 3 and tail 510 give 5.
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { head = s_rxHead; }
    return (head - s_rxTail) & rxMask;
}

uint8_t peek()
{
    return s_rx[s_rxTail];
}

uint8_t take()
{
    const uint16_t tail = s_rxTail;
    const uint8_t byte = s_rx[tail];
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { s_rxTail = (tail + 1) & rxMask; }
    return byte;
}

void discardAll()
{
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { s_rxTail = s_rxHead; }
}

void put(uint8_t byte)
{
    // A byte queued now would overtake the rest of the block.
    while (s_blockLeft) {
    }
    const uint8_t head = s_txHead;
    const uint8_t next = (head + 1) & txMask;
    // Only the transmit interrupt frees a slot, so with interrupts off a full ring would wait
    // forever.
    while (next == s_txTail) {
    }
    s_tx[head] = byte;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        // The head moves only after the byte is stored.
        s_txHead = next;
        UCSR0B |= _BV(UDRIE0);
    }
}

void putBlock(const uint8_t* data, uint8_t length)
{
    while (s_blockLeft) {
    }
    if (!length)
        return;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        s_block = data;
        s_blockLeft = length;
        UCSR0B |= _BV(UDRIE0);
    }
}

bool blockBusy()
{
    return s_blockLeft != 0;
}

void put(const char* text)
{
    while (*text)
        put(static_cast<uint8_t>(*text++));
}

void putFromFlash(const char* text)
{
    for (;;) {
        const char c = static_cast<char>(pgm_read_byte(text++));
        if (!c)
            return;
        put(static_cast<uint8_t>(c));
    }
}

bool idle()
{
    return s_txHead == s_txTail && !s_blockLeft && (UCSR0A & _BV(TXC0));
}

} // namespace Uart
