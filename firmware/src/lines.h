// The bus lines on Arduino digital pins 2-13, driven open collector: a line is asserted by making its pin an
// output (its port bit is always 0, so it pulls low) and released by making it an input without pull-up.
// Nothing here ever drives a line high.
#pragma once

#include <avr/io.h>
#include <stdint.h>

struct Line
{
    volatile uint8_t* pin = nullptr;
    volatile uint8_t* ddr = nullptr;
    volatile uint8_t* port = nullptr;
    uint8_t mask = 0;

    // Arduino digital pin number: 0-7 on port D, 8-13 on port B. False for any other number.
    bool attach(uint8_t arduinoPin);
    // Input; with a weak pull-up for lines the board only reads and that a missing wire would leave floating.
    void makeInput(bool pullUp);

    // True when someone pulls the line low.
    bool asserted() const { return (*pin & mask) == 0; }
    bool released() const { return !asserted(); }

    // One instruction-level critical section each: the ATN interrupt changes the same DDR registers.
    void assertLow();
    void release();
    void set(bool releasedLevel) { releasedLevel ? release() : assertLow(); }

    // Enables the pin-change interrupt of this pin.
    void watchChanges();
};
