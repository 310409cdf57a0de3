// Frames of the host protocol as the board sends them, the handshake that precedes them, and the LED.
#include "hostlink.h"

#include "clock.h"
#include "lines.h"
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

namespace {

// Writes request frames and log lines to the serial link byte by byte, and reads the host's
// responses under a time limit. The request functions only send; the caller then collects the
// response with await, read or skip. A wait that runs out sets s_lost, which stays set until
// connect() has accepted a new configuration. connect() repeats the announcement, picks the reply
// out of the incoming bytes and turns it into device number, pins and JiffyDOS setting, while the
// LED shows its state.
constexpr uint16_t retryMs = 1000;
// A refusing host wants a newer board; asking again quickly would only fill its log.
constexpr uint16_t refusedRetryMs = 5000;
// Counted from the start of one await() call, not from the latest byte, so all the bytes asked for
// must arrive within it.
constexpr uint16_t responseTimeoutMs = 3000;
constexpr uint8_t ledPin = 13;

bool s_lost = false;
Line s_led;
// Guards s_led: its registers are touched only after attach(), so set() before begin() does
// nothing.
bool s_ledAvailable = false;

// Sleeps until an interrupt (a received byte, a pin change, the clock's overflow) unless one is waiting.
void nap(bool watchBus)
{
    // The check and the sleep must not be separated by an interrupt, or a byte arriving between
    // them would leave the board asleep with work waiting. sei() takes effect only after the
    // instruction that follows it, so a pending interrupt wakes the sleep instead of preceding it.
    cli();
    if (!Uart::available() && !(watchBus && (Bus::atnPending() || Bus::resetActive()))) {
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
}

void putNumber(uint16_t value)
{
    char digits[6];
    uint8_t n = 0;
    // Digits come out lowest first and are sent backwards: 305 is stored as 5, 0, 3. The body runs
    // once even for 0, which is sent as "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < sizeof digits);
    while (n)
        Uart::put(static_cast<uint8_t>(digits[--n]));
}

// Reads decimal fields separated by '|' into values; the count of fields read.
uint8_t parseFields(const char* text, uint8_t* values, uint8_t capacity)
{
    uint8_t count = 0;
    uint16_t value = 0;
    bool digits = false;
    for (;; ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9') {
            // Tested after each digit, so value reaches at most 255 * 10 + 9 = 2559 and cannot
            // overflow.
            value = static_cast<uint16_t>(value * 10 + (c - '0'));
            if (value > 255)
                return count;
            digits = true;
        } else if (c == Wire::fieldSeparator || c == '\0') {
            // An empty field or one beyond capacity ends the parse; the fields before it stay
            // counted, so "8|5||3" gives 2.
            if (!digits || count == capacity)
                return count;
            values[count++] = static_cast<uint8_t>(value);
            value = 0;
            digits = false;
            if (c == '\0')
                return count;
        } else {
            // A field cut off by a foreign character does not count: "8|5x" gives 1.
            return count;
        }
    }
}

bool startsWith(const char* text, const char* prefix)
{
    // A text shorter than the prefix fails at its terminator, so nothing is read past its end.
    for (; *prefix; ++prefix, ++text) {
        if (*text != *prefix)
            return false;
    }
    return true;
}

bool pinsValid(const uint8_t* pins)
{
    for (uint8_t i = 0; i < 5; ++i) {
        if (pins[i] < 2 || pins[i] > 13)
            return false;
        // Comparing with the earlier pins alone covers each pair once; two signals can't share a
        // pin.
        for (uint8_t j = 0; j < i; ++j)
            if (pins[i] == pins[j])
                return false;
    }
    return true;
}

void announce()
{
    for (const char* p = Wire::connectString; *p; ++p)
        Uart::put(static_cast<uint8_t>(*p));
    putNumber(Wire::protocolVersion);
    Uart::put(Wire::endOfLine);
}

} // namespace

namespace Host {

Config connect()
{
    constexpr uint8_t lineCapacity = 48;
    char line[lineCapacity + 1];
    // Kept outside the retry loop, so a line half received when the wait ends is completed after
    // the next announcement.
    uint8_t length = 0;
    bool refused = false;
    Led::begin(true);
    for (;;) {
        announce();
        const uint32_t start = Clock::millis();
        const uint16_t wait = refused ? refusedRetryMs : retryMs;
        // The unsigned difference stays right when the millisecond counter wraps.
        while (Clock::millis() - start < wait) {
            const uint32_t t = Clock::millis();
            // Searching: a slow blink; refused: a quick flicker.
            Led::set(refused ? (t & 128) != 0 : (t & 512) != 0);
            if (!Uart::available()) {
                nap(false);
                continue;
            }
            const uint8_t c = Uart::take();
            if (c != Wire::endOfLine) {
                // Excess characters are dropped, but the line is still consumed up to its end.
                if (length < lineCapacity)
                    line[length++] = static_cast<char>(c);
                continue;
            }
            line[length] = '\0';
            length = 0;
            // The reply may follow noise; its marker is what counts. "NOK>" contains "OK>", so it goes first.
            const char* reply = nullptr;
            bool refusal = false;
            for (const char* p = line; *p; ++p) {
                if (startsWith(p, Wire::refuseReply)) {
                    refusal = true;
                    break;
                }
                if (startsWith(p, Wire::acceptReply)) {
                    reply = p + sizeof Wire::acceptReply - 1;
                    break;
                }
            }
            if (refusal) {
                refused = true;
                break;
            }
            if (!reply)
                continue;
            // Device and five pins; the date and time after them are not needed on the board.
            char fields[lineCapacity + 1];
            uint8_t n = 0;
            while (reply[n] && reply[n] != Wire::dateTimeSeparator && n < lineCapacity) {
                fields[n] = reply[n];
                ++n;
            }
            fields[n] = '\0';
            // Cut before the date: the seventh field.
            uint8_t bars = 0;
            for (uint8_t i = 0; i < n; ++i) {
                if (fields[i] == Wire::fieldSeparator && ++bars == 6) {
                    fields[i] = '\0';
                    break;
                }
            }
            uint8_t values[6];
            // An incomplete reply is ignored and the wait goes on.
            if (parseFields(fields, values, 6) != 6)
                continue;
            Config config;
            // An unusable device number does not reject the reply: 31 becomes 8.
            config.device = values[0] >= 4 && values[0] <= 30 ? values[0] : 8;
            if (!pinsValid(values + 1)) {
                // All five are replaced together, since a default mixed with the host's pins could
                // collide with one of them.
                values[1] = 5;
                values[2] = 4;
                values[3] = 3;
                values[4] = 7;
                values[5] = 2;
                log(Wire::logError, boardLog, PSTR("Pins from the host unusable; using 5 4 3 7 2"));
            }
            config.pins = Bus::Pins {values[1], values[2], values[3], values[4], values[5]};
            // After the date and time: JiffyDOS off when the host says so; without the field, on.
            const char* after = reply;
            // Searches reply again because fields ends before this part.
            while (*after && *after != Wire::dateTimeSeparator)
                ++after;
            while (*after && *after != Wire::fieldSeparator)
                ++after;
            uint8_t jiffy = 1;
            // The test of *after keeps after + 1 inside the line when the field is absent.
            config.jiffyDos = !(*after && parseFields(after + 1, &jiffy, 1) == 1 && jiffy == Wire::jiffyDosOff);
            s_lost = false;
            return config;
        }
    }
}

Wait await(uint16_t count, bool watchBus)
{
    const uint32_t start = Clock::millis();
    // Bytes already buffered win over a pending ATN; they stay in the buffer for the caller to
    // take.
    while (Uart::available() < count) {
        if (watchBus && (Bus::atnPending() || Bus::resetActive()))
            return Wait::Interrupted;
        if (Clock::millis() - start >= responseTimeoutMs) {
            s_lost = true;
            return Wait::TimedOut;
        }
        nap(watchBus);
    }
    return Wait::Ready;
}

bool read(uint8_t& byte)
{
    if (await(1, false) != Wait::Ready)
        return false;
    byte = Uart::take();
    return true;
}

bool skip(uint16_t count)
{
    // Each byte gets its own time limit, and the first one missing ends the loop.
    while (count--) {
        uint8_t ignored;
        if (!read(ignored))
            return false;
    }
    return true;
}

bool lost()
{
    return s_lost;
}

void markLost()
{
    s_lost = true;
}

void open(uint8_t channel, const uint8_t* name, uint8_t length)
{
    Uart::put(Wire::openRequest);
    // The count includes the header, so the sum must fit in one byte.
    Uart::put(static_cast<uint8_t>(length + Wire::openHeaderSize));
    Uart::put(channel);
    for (uint8_t i = 0; i < length; ++i)
        Uart::put(name[i]);
}

void write(const uint8_t* data, uint8_t length)
{
    Uart::put(Wire::writeRequest);
    Uart::put(static_cast<uint8_t>(length + Wire::writeHeaderSize));
    Uart::putBlock(data, length);
}

void close()
{
    Uart::put(Wire::closeRequest);
}

void size()
{
    Uart::put(Wire::sizeRequest);
}

void readChunk(uint8_t chunkSize)
{
    Uart::put(Wire::readSizedRequest);
    Uart::put(chunkSize);
}

void nextLine()
{
    Uart::put(Wire::lineRequest);
}

void errorString(uint8_t code)
{
    Uart::put(Wire::errorStringRequest);
    Uart::put(code);
}

void nameFacility(char key, const char* name)
{
    Uart::put(Wire::facilityLine);
    Uart::put(static_cast<uint8_t>(key));
    Uart::putFromFlash(name);
    Uart::put(Wire::endOfLine);
}

void log(char level, char key, const char* text)
{
    // Level and key are single bytes with no separator; the end of line closes the text, which
    // must not contain one.
    Uart::put(Wire::logLine);
    Uart::put(static_cast<uint8_t>(level));
    Uart::put(static_cast<uint8_t>(key));
    Uart::putFromFlash(text);
    Uart::put(Wire::endOfLine);
}

void log(char level, char key, const char* text, uint16_t number)
{
    Uart::put(Wire::logLine);
    Uart::put(static_cast<uint8_t>(level));
    Uart::put(static_cast<uint8_t>(key));
    Uart::putFromFlash(text);
    // The number follows the text directly, so the text brings its own space.
    putNumber(number);
    Uart::put(Wire::endOfLine);
}

} // namespace Host

namespace Led {

void begin(bool available)
{
    // pinsValid() also allows the bus pin 13, the LED's; with false, set() leaves that pin alone.
    s_ledAvailable = available;
    if (available) {
        s_led.attach(ledPin);
        *s_led.ddr |= s_led.mask;
    }
}

void set(bool on)
{
    if (!s_ledAvailable)
        return;
    if (on)
        *s_led.port |= s_led.mask;
    else
        *s_led.port &= static_cast<uint8_t>(~s_led.mask);
}

} // namespace Led
