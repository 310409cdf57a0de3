// One device on the Commodore serial bus, byte by byte: ATN is answered in the pin-change interrupt, the
// main code receives and sends bytes with the bus's handshakes and hands every byte's outcome back.
#pragma once

#include <stdint.h>

namespace Bus {

enum class Result : uint8_t {
    Ok,
    Atn,         // the computer asserted ATN: the interrupt already answered it, the caller drops what it did
    AtnReleased, // end of the command bytes under ATN
    Reset,       // RESET is low
    Timeout,     // the other side stopped in the middle of a byte
    FrameError,  // the listener did not accept a byte within 1000 µs
};

struct Pins
{
    uint8_t atn;
    uint8_t clock;
    uint8_t data;
    uint8_t reset;
    uint8_t srqIn;
};

// Takes the lines (all released) and starts answering ATN. False when a pin number is not 2-13.
bool begin(const Pins& pins);
// The device's primary address, and whether it answers a JiffyDOS computer's question (asked while a TALK or
// LISTEN to this address is sent); an answered question makes that session's data bytes JiffyDOS bytes.
void answerJiffyAs(uint8_t device, bool enabled);
// The session since the last TALK or LISTEN to this device uses JiffyDOS.
bool jiffySession();
bool started();
// Releases CLK and DATA (DATA not while an ATN waits for the main code): the board neither holds the bus nor talks.
void releaseAll();

// Asserts DATA (a listener not ready) unless ATN or RESET came meanwhile.
void holdData();

// An ATN that the main code has not taken up yet; taking it clears the mark.
bool atnPending();
bool takeAtn();
bool atnAsserted();
// RESET low now, or low since the last call to takeReset().
bool resetActive();
bool takeReset();
// Sleeps until RESET is high again, then answers an ATN that is already low, as the interrupt would.
void awaitResetEnd();
// Lets go of the lines and stops answering ATN (the link to the host is gone).
void stop();

// As listener: DATA held by us on entry (after ATN or the previous byte) and on a successful return.
// underAtn: command bytes, ending with AtnReleased; otherwise data bytes, ending with Atn.
Result receive(uint8_t& byte, bool& eoi, bool underAtn);

// After TALK: the computer releases CLK, we take CLK and release DATA.
Result turnaround();
// As talker: CLK held by us on entry and on a successful return; last sends the EOI first.
Result send(uint8_t byte, bool last);
// Ready to send, and then nothing: the computer sees the end of an empty stream. Returns at ATN or RESET.
Result sendNothing();

// The JiffyDOS LOAD protocol, for a TALK on the LOAD channel in a JiffyDOS session (after the turnaround):
// bytes go in blocks timed by the computer's Go alone; between blocks (escape mode) the board may take as
// long as it needs. loadMore announces a block; loadBlock sends up to count bytes from the serial link's
// receive ring (taking each one sent), ending the block early where the ring runs dry; sent tells how many
// went. loadEnd tells the end of the file, or an error, and returns at ATN or RESET.
Result loadMore();
Result loadBlock(uint8_t count, uint8_t& sent);
Result loadEnd(bool error);

} // namespace Bus
