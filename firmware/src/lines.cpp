// Arduino pin numbers mapped to the ATmega328P's ports, and the open-collector operations.
#include "lines.h"

#include <avr/interrupt.h>
#include <util/atomic.h>

bool Line::attach(uint8_t arduinoPin)
{
    if (arduinoPin <= 7) {
        pin = &PIND;
        ddr = &DDRD;
        port = &PORTD;
        mask = static_cast<uint8_t>(1u << arduinoPin);
        return true;
    }
    if (arduinoPin <= 13) {
        pin = &PINB;
        ddr = &DDRB;
        port = &PORTB;
        // Port B bits start again at 0: pin 13 gives 13 - 8 = 5, so the mask is 0x20.
        mask = static_cast<uint8_t>(1u << (arduinoPin - 8));
        return true;
    }
    return false;
}

void Line::makeInput(bool pullUp)
{
    // The ATN interrupt writes the same DDR registers; landing between this code's load and store,
    // its change would be overwritten. The pin turns input before its port bit changes, so
    // switching on the pull-up never drives the line high.
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        *ddr &= static_cast<uint8_t>(~mask);
        if (pullUp)
            *port |= mask;
        else
            *port &= static_cast<uint8_t>(~mask);
    }
}

void Line::assertLow()
{
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        *port &= static_cast<uint8_t>(~mask);
        *ddr |= mask;
    }
}

void Line::release()
{
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { *ddr &= static_cast<uint8_t>(~mask); }
}

void Line::watchChanges()
{
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE)
    {
        // Mask bits match the port bits, so one mask serves both registers.
        if (pin == &PIND) {
            PCMSK2 |= mask;
            PCICR |= _BV(PCIE2);
        } else {
            PCMSK0 |= mask;
            PCICR |= _BV(PCIE0);
        }
    }
}
