// Commands under ATN, the listener's and the talker's sessions, and the one host stream behind them.
// The host serves one open file at a time, so the board keeps one stream: the channel it belongs to, and
// where it stands in the host's chunks or listing lines. It survives UNTALK and TALK (a reader that takes a
// few bytes at a time resumes where it stopped) and ends with CLOSE, a new OPEN, or RESET.
#include "drive.h"

#include "hostlink.h"
#include "iecbus.h"
#include "protocol/wire.h"
#include "uart.h"

#include <avr/pgmspace.h>

namespace {

constexpr uint8_t listenCommand = 0x20;
constexpr uint8_t unlisten = 0x3F;
constexpr uint8_t talkCommand = 0x40;
constexpr uint8_t untalk = 0x5F;
constexpr uint8_t secondaryData = 0x60;
constexpr uint8_t secondaryClose = 0xE0;
constexpr uint8_t secondaryOpen = 0xF0;

// The bus's channel numbers, which the host's requests use as they are.
constexpr uint8_t loadChannel = Wire::loadChannel;
constexpr uint8_t saveChannel = Wire::saveChannel;
constexpr uint8_t commandChannel = Wire::commandChannel;
// A JiffyDOS computer's LOAD talks to this channel for the file open on loadChannel, from its third byte.
constexpr uint8_t jiffyLoadChannel = 1;

// The whole response frame, header included: 252 data bytes.
constexpr uint8_t chunkSize = 254;
constexpr uint8_t maxWriteData = 253;
constexpr uint8_t nameCapacity = 80;
constexpr uint8_t statusCapacity = 48;

enum class Kind : uint8_t {
    None,
    Nothing,   // the open found nothing: talking sends an empty stream
    ReadFile,  // chunks with S, N, ... E
    Listing,   // lines with L ... l, sent as a BASIC program
    Write,     // W frames
    Refused,   // the host refused the write: data is taken and dropped
};

enum class Phase : uint8_t { AddressLow, AddressHigh, LineStart, Link1, Link2, NumberLow, NumberHigh, Text, LineEnd, End1, End2, Done };

struct Stream
{
    Kind kind = Kind::None;
    uint8_t channel = 0;
    bool finished = false;
    bool responsePending = false; // a chunk or line was asked for and its header is not read yet
    // Files.
    bool haveChunk = false;
    bool chunkLast = false;
    bool firstChunk = true;
    bool emptyFile = false;
    uint8_t chunkLeft = 0;
    uint8_t taken = 0; // bytes the computer took, counted up to the load address's two
    // Listings.
    Phase phase = Phase::AddressLow;
    uint8_t textLeft = 0;
};

enum class Listen : uint8_t { None, Name, Command, Data, Drop };

uint8_t s_device = 8;
Stream s_stream;

// Addressing from the last command bytes.
bool s_listening = false;
bool s_talking = false;
uint8_t s_secondary = 0;
bool s_haveSecondary = false; // 0xFF is OPEN 15, so no byte value can mean none

// What the current listener session collects.
Listen s_listen = Listen::None;
uint8_t s_listenChannel = 0;
uint8_t s_name[nameCapacity];
uint8_t s_nameLength = 0;
bool s_nameOverflow = false;
// Two buffers: one fills from the bus while the other leaves in a W frame.
uint8_t s_write[2][maxWriteData];
uint8_t s_writeBuffer = 0;
uint8_t s_writeLength = 0;

// The status text being sent on channel 15; kept across UNTALK until its CR went out.
uint8_t s_status[statusCapacity];
uint8_t s_statusLength = 0;
uint8_t s_statusPos = 0;
// A status of the board's own (in flash) for what the host cannot be asked (null: ask the host).
const char* s_localStatus = nullptr;

const char noChannel[] PROGMEM = "70,NO CHANNEL,00,00\r";

void hostLost()
{
    Host::markLost();
    Host::log(Wire::logError, Host::boardLog, PSTR("The host did not answer"));
}

// ----- the host stream

// Takes every response byte the stream still has coming, so the next request starts in step.
void drainStream()
{
    bool ok = true;
    if (s_stream.kind == Kind::ReadFile) {
        ok = Host::skip(s_stream.chunkLeft);
        s_stream.chunkLeft = 0;
        if (ok && s_stream.responsePending) {
            uint8_t marker, count;
            ok = Host::read(marker) && Host::read(count) && Host::skip(count);
        }
    } else if (s_stream.kind == Kind::Listing) {
        uint16_t left = s_stream.textLeft;
        switch (s_stream.phase) {
        case Phase::Link1:
        case Phase::Link2:
        case Phase::NumberLow: left += 2; break;
        case Phase::NumberHigh: left += 1; break;
        default: break;
        }
        if (s_stream.phase == Phase::LineStart || s_stream.phase == Phase::AddressLow
            || s_stream.phase == Phase::AddressHigh || s_stream.phase >= Phase::LineEnd)
            left = 0;
        ok = Host::skip(left);
        if (ok && s_stream.responsePending) {
            uint8_t marker, length;
            ok = Host::read(marker)
                && (marker == Wire::listingEndResponse || (Host::read(length) && Host::skip(length)));
        }
    }
    s_stream.responsePending = false;
    if (!ok) {
        Uart::discardAll();
        hostLost();
    }
}

// Reads the close response: N or n with a name, or C with the device number.
void readCloseResponse()
{
    uint8_t marker, length;
    if (!Host::read(marker) || !Host::read(length)) {
        hostLost();
        return;
    }
    if ((marker == Wire::loadCloseResponse || marker == Wire::saveCloseResponse) && !Host::skip(length))
        hostLost();
}

void closeStream()
{
    if (s_stream.kind == Kind::None)
        return;
    drainStream();
    if (!Host::lost()) {
        Host::close();
        readCloseResponse();
    }
    s_stream = Stream();
}

bool readOpenResponse(uint8_t& code)
{
    uint8_t marker, cr;
    if (!Host::read(marker) || !Host::read(code) || !Host::read(cr)) {
        hostLost();
        return false;
    }
    if (marker != Wire::openResponse || cr != Wire::endOfLine) {
        Uart::discardAll();
        Host::log(Wire::logError, Host::boardLog, PSTR("Open response out of step"));
        return false;
    }
    return true;
}

void openRead(uint8_t channel, const uint8_t* name, uint8_t length)
{
    Host::open(loadChannel, name, length);
    uint8_t state = 0;
    if (!readOpenResponse(state))
        return;
    s_stream.channel = channel;
    s_stream.kind = Kind::Nothing;
    if (state == Wire::openedFile) {
        Host::size();
        uint8_t marker, high, low;
        if (!Host::read(marker) || !Host::read(high) || !Host::read(low)) {
            hostLost();
            return;
        }
        s_stream.kind = Kind::ReadFile;
        s_stream.emptyFile = high == 0 && low == 0;
        // The first chunk travels while the computer turns the bus around.
        Host::readChunk(chunkSize);
        s_stream.responsePending = true;
    } else if (state == Wire::openedListing || state == Wire::openedMediaInfo) {
        s_stream.kind = Kind::Listing;
        Host::nextLine();
        s_stream.responsePending = true;
    }
}

void openWrite(uint8_t channel, const uint8_t* name, uint8_t length)
{
    Host::open(saveChannel, name, length);
    uint8_t code = 0;
    if (!readOpenResponse(code))
        return;
    s_stream.channel = channel;
    s_stream.kind = code == 0 ? Kind::Write : Kind::Refused;
}

bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether the name's mode field (",W", ",WRITE", ",A", ",APPEND", counted by its first letter as on a
// 1541) makes the open a write; at most the last two fields are looked at, each a word of letters.
bool namesAWrite(const uint8_t* name, uint8_t length)
{
    uint8_t end = length;
    for (uint8_t field = 0; field < 2; ++field) {
        uint8_t start = end;
        while (start > 0 && isLetter(name[start - 1]))
            --start;
        if (start == end || start == 0 || name[start - 1] != ',')
            return false;
        const uint8_t letter = name[start] & 0xDF; // upper case
        if (letter == 'W' || letter == 'A')
            return true;
        end = static_cast<uint8_t>(start - 1);
    }
    return false;
}

// Channels 2-14: a name whose mode is write or append goes to the host like a SAVE, "#" asks for a block
// buffer (not served), anything else is read like a LOAD. The whole name goes, type and mode fields
// included: the host reads them.
void openDataChannel(uint8_t channel)
{
    if (s_nameLength > 0 && s_name[0] == '#') {
        s_localStatus = noChannel;
        s_stream.channel = channel;
        s_stream.kind = Kind::Nothing;
        return;
    }
    if (namesAWrite(s_name, s_nameLength))
        openWrite(channel, s_name, s_nameLength);
    else
        openRead(channel, s_name, s_nameLength);
}

void sendCommand(const uint8_t* text, uint8_t length)
{
    while (length && text[length - 1] == '\r')
        --length;
    // An empty command would read (and clear) the pending status instead.
    if (!length)
        return;
    s_localStatus = nullptr;
    Host::open(commandChannel, text, length);
}

void flushWrite()
{
    if (s_writeLength && s_stream.kind == Kind::Write) {
        // Queuing the frame's header waits until the other buffer has left, so it is free to fill.
        Host::write(s_write[s_writeBuffer], s_writeLength);
        s_writeBuffer ^= 1;
    }
    s_writeLength = 0;
}

// Called when a listener session ended: what it collected goes to the host.
void finishListening()
{
    const Listen what = s_listen;
    s_listen = Listen::None;
    switch (what) {
    case Listen::Name:
        if (s_nameOverflow)
            Host::log(Wire::logWarning, Host::busLog, PSTR("Name cut to bytes: "), nameCapacity);
        if (s_listenChannel == commandChannel) {
            sendCommand(s_name, s_nameLength);
            return;
        }
        closeStream();
        if (Host::lost())
            return;
        if (s_listenChannel == loadChannel)
            openRead(loadChannel, s_name, s_nameLength);
        else if (s_listenChannel == saveChannel)
            openWrite(saveChannel, s_name, s_nameLength);
        else
            openDataChannel(s_listenChannel);
        break;
    case Listen::Command:
        sendCommand(s_name, s_nameLength);
        break;
    case Listen::Data:
        flushWrite();
        break;
    default:
        break;
    }
}

// ----- listener

void startListening(uint8_t secondary)
{
    const uint8_t channel = secondary & 0x0F;
    s_listenChannel = channel;
    s_nameLength = 0;
    s_nameOverflow = false;
    s_writeLength = 0;
    switch (secondary & 0xF0) {
    case secondaryOpen: s_listen = Listen::Name; break;
    case secondaryClose:
        s_listen = Listen::Drop;
        if (channel == commandChannel || (s_stream.kind != Kind::None && s_stream.channel == channel))
            closeStream();
        break;
    default:
        if (channel == commandChannel)
            s_listen = Listen::Command;
        else if (s_stream.channel == channel && (s_stream.kind == Kind::Write || s_stream.kind == Kind::Refused))
            s_listen = Listen::Data;
        else
            s_listen = Listen::Drop;
        break;
    }
}

// Takes data bytes until ATN; the host hears of them when the computer ends the session.
void listenSession()
{
    for (;;) {
        uint8_t byte;
        bool eoi;
        const Bus::Result result = Bus::receive(byte, eoi, false);
        if (result == Bus::Result::Atn || result == Bus::Result::Reset)
            return;
        if (result != Bus::Result::Ok) {
            Host::log(Wire::logWarning, Host::busLog, PSTR("Listening: the computer stopped inside a byte on channel "),
                      s_listenChannel);
            Bus::releaseAll();
            return;
        }
        switch (s_listen) {
        case Listen::Name:
        case Listen::Command:
            if (s_nameLength < nameCapacity)
                s_name[s_nameLength++] = byte;
            else
                s_nameOverflow = true;
            break;
        case Listen::Data:
            s_write[s_writeBuffer][s_writeLength++] = byte;
            // Written while the computer waits for DATA to be released: the listener's hold-off.
            if (s_writeLength == maxWriteData)
                flushWrite();
            break;
        default:
            break;
        }
    }
}

// ----- talker

enum class Next : uint8_t { Byte, End, Interrupted };

Next fileByte(uint8_t& byte, bool& last)
{
    for (;;) {
        if (s_stream.finished)
            return Next::End;
        if (s_stream.haveChunk && s_stream.chunkLeft > 0) {
            const Host::Wait w = Host::await(1, true);
            if (w == Host::Wait::Interrupted)
                return Next::Interrupted;
            if (w == Host::Wait::TimedOut) {
                hostLost();
                return Next::End;
            }
            byte = Uart::peek();
            last = s_stream.chunkLast && s_stream.chunkLeft == 1;
            return Next::Byte;
        }
        if (s_stream.haveChunk && s_stream.chunkLast) {
            s_stream.finished = true;
            return Next::End;
        }
        if (!s_stream.responsePending) {
            Host::readChunk(chunkSize);
            s_stream.responsePending = true;
        }
        const Host::Wait w = Host::await(2, true);
        if (w == Host::Wait::Interrupted)
            return Next::Interrupted;
        if (w == Host::Wait::TimedOut) {
            hostLost();
            return Next::End;
        }
        const uint8_t marker = Uart::take();
        const uint8_t count = Uart::take();
        s_stream.responsePending = false;
        if (marker != Wire::chunkResponse && marker != Wire::lastChunkResponse) {
            Uart::discardAll();
            Host::log(Wire::logError, Host::boardLog, PSTR("Read chunk out of step"));
            s_stream.finished = true;
            return Next::End;
        }
        s_stream.haveChunk = true;
        s_stream.chunkLast = marker == Wire::lastChunkResponse;
        s_stream.chunkLeft = count;
        // An empty file still comes as one chunk with one byte, which is not part of it.
        if (s_stream.firstChunk && s_stream.emptyFile && s_stream.chunkLast) {
            drainStream();
            s_stream.finished = true;
        }
        s_stream.firstChunk = false;
        // The next chunk is asked for now, so it arrives while this one goes out on the bus.
        if (!s_stream.chunkLast) {
            Host::readChunk(chunkSize);
            s_stream.responsePending = true;
        }
    }
}

void fileCommit()
{
    if (s_stream.taken < 2)
        ++s_stream.taken;
    Uart::take();
    if (--s_stream.chunkLeft == 0 && s_stream.chunkLast)
        s_stream.finished = true;
}

Next listingByte(uint8_t& byte, bool& last)
{
    last = false;
    for (;;) {
        switch (s_stream.phase) {
        case Phase::AddressLow: byte = 0x01; return Next::Byte;
        case Phase::AddressHigh: byte = 0x04; return Next::Byte;
        case Phase::Link1:
        case Phase::Link2: byte = 0x01; return Next::Byte;
        case Phase::LineEnd:
        case Phase::End1: byte = 0x00; return Next::Byte;
        case Phase::End2:
            byte = 0x00;
            last = true;
            return Next::Byte;
        case Phase::Done: return Next::End;
        case Phase::Text:
            if (s_stream.textLeft == 0) {
                s_stream.phase = Phase::LineEnd;
                continue;
            }
            // fall through
        case Phase::NumberLow:
        case Phase::NumberHigh: {
            const Host::Wait w = Host::await(1, true);
            if (w == Host::Wait::Interrupted)
                return Next::Interrupted;
            if (w == Host::Wait::TimedOut) {
                hostLost();
                return Next::End;
            }
            byte = Uart::peek();
            return Next::Byte;
        }
        case Phase::LineStart: {
            if (!s_stream.responsePending) {
                Host::nextLine();
                s_stream.responsePending = true;
            }
            Host::Wait w = Host::await(1, true);
            if (w == Host::Wait::Ready && Uart::peek() == Wire::lineResponse)
                w = Host::await(2, true);
            if (w == Host::Wait::Interrupted)
                return Next::Interrupted;
            if (w == Host::Wait::TimedOut) {
                hostLost();
                return Next::End;
            }
            const uint8_t marker = Uart::take();
            s_stream.responsePending = false;
            if (marker == Wire::listingEndResponse) {
                s_stream.phase = Phase::End1;
                continue;
            }
            if (marker != Wire::lineResponse) {
                Uart::discardAll();
                Host::log(Wire::logError, Host::boardLog, PSTR("Listing line out of step"));
                s_stream.phase = Phase::End1;
                continue;
            }
            const uint8_t length = Uart::take();
            if (length < Wire::lineNumberSize) {
                // No room for a line number: nothing of it can be shown.
                Host::skip(length);
                continue;
            }
            s_stream.textLeft = static_cast<uint8_t>(length - Wire::lineNumberSize);
            s_stream.phase = Phase::Link1;
            Host::nextLine();
            s_stream.responsePending = true;
            continue;
        }
        }
    }
}

void listingCommit()
{
    switch (s_stream.phase) {
    case Phase::AddressLow: s_stream.phase = Phase::AddressHigh; break;
    case Phase::AddressHigh: s_stream.phase = Phase::LineStart; break;
    case Phase::Link1: s_stream.phase = Phase::Link2; break;
    case Phase::Link2: s_stream.phase = Phase::NumberLow; break;
    case Phase::NumberLow:
        Uart::take();
        s_stream.phase = Phase::NumberHigh;
        break;
    case Phase::NumberHigh:
        Uart::take();
        s_stream.phase = Phase::Text;
        break;
    case Phase::Text:
        Uart::take();
        if (--s_stream.textLeft == 0)
            s_stream.phase = Phase::LineEnd;
        break;
    case Phase::LineEnd: s_stream.phase = Phase::LineStart; break;
    case Phase::End1: s_stream.phase = Phase::End2; break;
    case Phase::End2: s_stream.phase = Phase::Done; break;
    default: break;
    }
}

// Asks the host for the status text (the status open, then E with its code) unless the board has its own.
bool fetchStatus()
{
    s_statusPos = 0;
    s_statusLength = 0;
    if (s_localStatus) {
        for (const char* p = s_localStatus; s_statusLength < statusCapacity; ++p) {
            const uint8_t c = pgm_read_byte(p);
            if (!c)
                break;
            s_status[s_statusLength++] = c;
        }
        s_localStatus = nullptr;
        return true;
    }
    Host::open(commandChannel, nullptr, 0);
    uint8_t code = 0;
    if (!readOpenResponse(code))
        return false;
    Host::errorString(code);
    uint8_t marker;
    if (!Host::read(marker)) {
        hostLost();
        return false;
    }
    if (marker != Wire::errorStringResponse) {
        Uart::discardAll();
        return false;
    }
    for (uint8_t i = 0; i < 255; ++i) {
        uint8_t c;
        if (!Host::read(c)) {
            hostLost();
            return false;
        }
        if (s_statusLength < statusCapacity - 1 || c == Wire::endOfLine)
            s_status[s_statusLength++] = c;
        if (c == Wire::endOfLine)
            return true;
    }
    s_status[s_statusLength++] = '\r';
    return true;
}

Next statusByte(uint8_t& byte, bool& last)
{
    if (s_statusLength == 0 && !fetchStatus())
        return Next::End;
    byte = s_status[s_statusPos];
    last = s_statusPos + 1 == s_statusLength;
    return Next::Byte;
}

void statusCommit()
{
    if (++s_statusPos == s_statusLength)
        s_statusLength = 0; // the next talk reads a fresh status
}

// JiffyDOS LOAD: each of the host's chunks is one block, sent once it is all in the ring (the bus is faster
// than the serial link), while the next chunk arrives; meanwhile the computer waits in escape mode. The end
// comes after the last byte.
void jiffyLoad()
{
    uint8_t byte = 0;
    bool last = false;
    // The load address went on loadChannel, or is skipped here.
    while (s_stream.taken < 2) {
        const Next next = fileByte(byte, last);
        if (next == Next::Interrupted)
            return;
        if (next == Next::End)
            break;
        fileCommit();
    }
    for (;;) {
        const Next next = fileByte(byte, last);
        if (next == Next::Interrupted)
            return;
        if (next == Next::End) {
            Bus::loadEnd(Host::lost());
            return;
        }
        const Host::Wait w = Host::await(s_stream.chunkLeft, true);
        if (w == Host::Wait::Interrupted)
            return;
        if (w == Host::Wait::TimedOut) {
            hostLost();
            Bus::loadEnd(true);
            return;
        }
        if (Bus::loadMore() != Bus::Result::Ok)
            return;
        uint8_t sent = 0;
        const Bus::Result result = Bus::loadBlock(s_stream.chunkLeft, sent);
        s_stream.chunkLeft = static_cast<uint8_t>(s_stream.chunkLeft - sent);
        if (s_stream.chunkLeft == 0 && s_stream.chunkLast)
            s_stream.finished = true;
        if (result != Bus::Result::Ok)
            return;
    }
}

void talkSession(uint8_t channel)
{
    if (Bus::turnaround() != Bus::Result::Ok)
        return;
    if (Bus::jiffySession() && channel == jiffyLoadChannel && s_stream.channel == loadChannel
        && s_stream.kind == Kind::ReadFile) {
        jiffyLoad();
        return;
    }
    const bool status = channel == commandChannel;
    const bool file = !status && s_stream.channel == channel && s_stream.kind == Kind::ReadFile;
    const bool listing = !status && s_stream.channel == channel && s_stream.kind == Kind::Listing;
    uint16_t sent = 0;
    for (;;) {
        uint8_t byte = 0;
        bool last = false;
        Next next = Next::End;
        if (status)
            next = statusByte(byte, last);
        else if (file)
            next = fileByte(byte, last);
        else if (listing)
            next = listingByte(byte, last);
        if (next == Next::Interrupted)
            return;
        if (next == Next::End) {
            // Ready to send, and then nothing: the computer's time-out ends the stream.
            Bus::sendNothing();
            return;
        }
        const Bus::Result result = Bus::send(byte, last);
        if (result != Bus::Result::Ok) {
            if (result == Bus::Result::FrameError || result == Bus::Result::Timeout) {
                Host::log(Wire::logWarning, Host::busLog, PSTR("Frame error after bytes: "), sent);
                Bus::releaseAll();
            }
            return;
        }
        ++sent;
        if (status)
            statusCommit();
        else if (file)
            fileCommit();
        else
            listingCommit();
        // After the EOI byte nothing more: a computer that asks anyway gets its time-out.
        if (last) {
            Bus::sendNothing();
            return;
        }
    }
}

// ----- ATN

void attention()
{
    Led::set(false);
    Bus::takeAtn();
    finishListening();
    bool ours = false; // the last primary address named this device
    for (;;) {
        uint8_t byte;
        bool eoi;
        const Bus::Result result = Bus::receive(byte, eoi, true);
        if (result == Bus::Result::AtnReleased)
            break;
        if (result == Bus::Result::Reset)
            return;
        if (result == Bus::Result::Atn) {
            Bus::takeAtn();
            continue;
        }
        if (result == Bus::Result::Timeout) {
            if (!Bus::atnAsserted())
                break;
            // Still under ATN: a listener again, holding DATA until the next byte is offered.
            Bus::holdData();
            continue;
        }
        if (byte == unlisten) {
            s_listening = false;
            ours = false;
        } else if (byte == untalk) {
            s_talking = false;
            ours = false;
        } else if (byte >= listenCommand && byte < unlisten) {
            ours = (byte & 0x1F) == s_device;
            if (ours) {
                s_listening = true;
                s_talking = false;
                s_haveSecondary = false;
            }
        } else if (byte >= talkCommand && byte < untalk) {
            ours = (byte & 0x1F) == s_device;
            if (ours) {
                s_talking = true;
                s_listening = false;
                s_haveSecondary = false;
            } else {
                s_talking = false; // another talker takes the bus
            }
        } else if (byte >= secondaryData && ours) {
            s_secondary = byte;
            s_haveSecondary = true;
            // A CLOSE has no data to wait for: done now, so it is kept however soon the computer takes ATN
            // again (a controller may even keep ATN low for the UNLISTEN after it).
            if (s_listening && (byte & 0xF0) == secondaryClose)
                startListening(byte);
        }
    }

    if (s_listening && s_haveSecondary) {
        startListening(s_secondary);
        listenSession();
    } else if (s_talking && s_haveSecondary && (s_secondary & 0xF0) == secondaryData) {
        talkSession(s_secondary & 0x0F);
    } else {
        Bus::releaseAll();
    }
}

void busReset()
{
    Bus::releaseAll();
    Host::log(Wire::logWarning, Host::busLog, PSTR("Reset by the computer"));
    s_listen = Listen::None;
    s_listening = false;
    s_talking = false;
    s_statusLength = 0;
    s_localStatus = nullptr;
    closeStream();
    Bus::awaitResetEnd();
}

} // namespace

namespace Drive {

void begin(uint8_t device)
{
    s_device = device;
}

void poll()
{
    if (Bus::resetActive()) {
        busReset();
        return;
    }
    if (Bus::atnPending()) {
        attention();
        return;
    }
    // Only a file or listing stream has answers on the way; anything else arriving is out of step.
    if (s_stream.kind != Kind::ReadFile && s_stream.kind != Kind::Listing && Uart::available())
        Uart::discardAll();
    Led::set(true);
}

void forget()
{
    s_stream = Stream();
    s_listen = Listen::None;
    s_listening = false;
    s_talking = false;
    s_statusLength = 0;
    s_localStatus = nullptr;
}

} // namespace Drive
