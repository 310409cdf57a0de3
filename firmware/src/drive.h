// The disk drive the computer sees: turns the bus's LISTEN/TALK conversations into the host's requests and
// the host's responses into bus bytes (files, listings as BASIC programs, the status channel).
#pragma once

#include <stdint.h>

namespace Drive {

void begin(uint8_t device);
// Serves whatever the bus or the link has for us; returns when the board may sleep.
void poll();
// Forgets every open channel without asking the host (after the link was lost and found again).
void forget();

} // namespace Drive
