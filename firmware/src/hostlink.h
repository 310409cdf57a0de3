// The link to the host program: the connection handshake, the request frames the board sends and the reading
// of the host's responses with time limits, so a host that went away never leaves the board stuck.
#pragma once

#include "iecbus.h"
#include "protocol/wire.h"

#include <stdint.h>

namespace Host {

struct Config
{
    uint8_t device;
    Bus::Pins pins;
    // Whether the board answers a JiffyDOS computer's question (the host's setting).
    bool jiffyDos;
};

// Announces the board until the host accepts it; the LED shows the search and a refusal.
Config connect();

enum class Wait : uint8_t { Ready, Interrupted, TimedOut };

// Waits until count bytes are buffered. With watchBus, an ATN or RESET ends the wait early.
Wait await(uint16_t count, bool watchBus);
// The next response byte, waiting for it; false when the host did not send one in time.
bool read(uint8_t& byte);
// Drops count response bytes as they arrive; false when they did not all come.
bool skip(uint16_t count);
// True once a response failed to arrive: the board starts over with the handshake.
bool lost();
void markLost();

void open(uint8_t channel, const uint8_t* name, uint8_t length);
// The data goes out from where it is: it must not change until the next request is made.
void write(const uint8_t* data, uint8_t length);
void close();
void size();
void readChunk(uint8_t chunkSize);
void nextLine();
void errorString(uint8_t code);

// The keys of the board's log facilities, each named to the host by nameFacility after a connection.
constexpr char boardLog = 'B';
constexpr char busLog = 'I';
// Tells the host the name (in flash) its log shows for the lines with this key.
void nameFacility(char key, const char* name);
// A log line shown by the host under the facility named for key; level is one of Wire's log letters, text in
// flash.
void log(char level, char key, const char* text);
void log(char level, char key, const char* text, uint16_t number);

} // namespace Host

namespace Led {
void begin(bool available);
void set(bool on);
} // namespace Led
