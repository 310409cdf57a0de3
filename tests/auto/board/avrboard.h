// The real firmware ELF running in simavr, with the Commodore serial bus around it modelled as open-collector
// lines (the board pulls a line when its pin's DDR bit is 1 and its PORT bit 0; the computer pulls by calling
// pull()), and the firmware's UART joined to a host through a file descriptor (a pseudo-terminal).
#pragma once

#include "linkmodel.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <deque>
#include <string>

struct avr_t;
struct avr_irq_t;

enum class BusLine { Atn, Clock, Data, Reset, Srq };
constexpr int busLineCount = 5;

class AvrBoard
{
public:
    static constexpr uint32_t hz = 16000000;
    static constexpr uint64_t cyclesPerUs = hz / 1000000;

    AvrBoard();
    ~AvrBoard();

    // Loads the firmware; baud is the serial speed it was built for. False with a reason on failure.
    bool load(const std::string& elfPath, uint32_t baud, std::string* error);
    // Arduino pin numbers of ATN, CLK, DATA, RESET and SRQ, as the host tells the board.
    void setPins(int atn, int clock, int data, int reset, int srq);
    // The host's end of the link; -1 for none.
    void attachHost(int fd) { m_hostFd = fd; }
    // A value-change dump of the bus lines (nanoseconds) to this file.
    bool dumpTo(const std::string& vcdPath);
    // Simulated time the host may take before it counts as gone (real seconds while the clock stands).
    void setHostPatience(int milliseconds) { m_hostPatienceMs = milliseconds; }
    // Extra simulated delay before each response reaches the board (a USB adapter's latency).
    void setHostLatencyUs(uint32_t us) { m_latencyCycles = uint64_t(us) * cyclesPerUs; }

    uint64_t cycle() const;
    double nowUs() const { return double(cycle()) / cyclesPerUs; }

    void pull(BusLine line, bool low);
    bool isLow(BusLine line) const { return m_level[int(line)]; }
    bool boardPulls(BusLine line) const { return m_boardPull[int(line)]; }
    // Cycle of the last change of the board's own pull on the line.
    uint64_t boardChangedAt(BusLine line) const { return m_boardChange[int(line)]; }

    // Runs until done() holds (checked after every instruction) or the deadline cycle passes; false then.
    bool runUntil(const std::function<bool()>& done, uint64_t deadline);
    void runFor(uint64_t cycles);

    // Everything the board sent to the host so far.
    const std::string& sentToHost() const { return m_sent; }
    // Everything the host sent to the board so far.
    const std::string& receivedFromHost() const { return m_received; }
    const LinkModel& link() const { return m_link; }
    // A bus line the firmware drove high (output with its port bit set) at some point: a fault, since the
    // lines are open collector. Empty when it never happened.
    const std::string& droveHigh() const { return m_droveHigh; }
    // The LED on Arduino pin 13 lit.
    bool ledOn() const;
    // The simulated core crashed or stopped.
    bool crashed() const;

    AvrBoard(const AvrBoard&) = delete;
    AvrBoard& operator=(const AvrBoard&) = delete;

private:
    void step();
    void syncBus();
    void updateLevel(int line);
    void serviceLink();
    // simavr keeps one timer per callback and parameter: each purpose has its own slot.
    enum Wake { WakeDeadline, WakeFeed, WakePoll, WakeCount };
    void wakeAt(uint64_t cycle, Wake slot);
    static void onUartOutput(avr_irq_t* irq, uint32_t value, void* param);
    static void onUartXon(avr_irq_t* irq, uint32_t value, void* param);
    static void onUartXoff(avr_irq_t* irq, uint32_t value, void* param);

    avr_t* m_avr = nullptr;
    avr_irq_t* m_uartInput = nullptr;
    avr_irq_t* m_pinIrq[busLineCount] = {};
    int m_pin[busLineCount] = {-1, -1, -1, -1, -1};
    bool m_computerPull[busLineCount] = {};
    bool m_boardPull[busLineCount] = {};
    bool m_level[busLineCount] = {};
    bool m_raised[busLineCount] = {};
    bool m_raisedValid[busLineCount] = {};
    uint64_t m_boardChange[busLineCount] = {};
    uint8_t m_portState[4] = {};

    int m_hostFd = -1;
    // Bytes from the host, each stretch with the cycle from which the board may have it.
    struct Arrival
    {
        uint64_t from;
        std::string bytes;
        size_t pos = 0;
    };
    std::deque<Arrival> m_fromHost;
    uint64_t m_lastRequest = 0; // cycle at which the board completed its latest request
    std::string m_sent;
    std::string m_droveHigh;
    std::string m_received;
    LinkModel m_link;
    bool m_uartReady = true;
    uint64_t m_cyclesPerByte = 0;
    uint64_t m_nextFeed = 0;
    uint64_t m_nextPoll = 0;
    uint64_t m_latencyCycles = 0;
    int m_hostPatienceMs = 10000;
    bool m_hostSilent = false;

    FILE* m_vcd = nullptr;
    char m_wakeSlots[WakeCount] = {};
};
