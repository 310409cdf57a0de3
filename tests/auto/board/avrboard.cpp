// simavr set up for an ATmega328P at 16 MHz: the ELF loaded, sleeping skipped rather than slept in real time,
// the bus lines computed after every instruction and the UART fed at the serial speed.
#include "avrboard.h"

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_elf.h>
#include <sim_irq.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Data-space addresses of the ports the bus may use.
constexpr uint16_t pinB = 0x23, ddrB = 0x24, portB = 0x25;
constexpr uint16_t pinD = 0x29, ddrD = 0x2A, portD = 0x2B;

const char* const lineNames[busLineCount] = {"ATN", "CLK", "DATA", "RESET", "SRQ"};

void noSleep(avr_t*, avr_cycle_count_t) {}

avr_cycle_count_t wakeUp(avr_t*, avr_cycle_count_t, void*)
{
    return 0;
}

} // namespace

AvrBoard::AvrBoard() = default;

AvrBoard::~AvrBoard()
{
    if (m_vcd)
        std::fclose(m_vcd);
    if (m_avr) {
        avr_terminate(m_avr);
        std::free(m_avr);
    }
}

bool AvrBoard::load(const std::string& elfPath, uint32_t baud, std::string* error)
{
    elf_firmware_t firmware;
    std::memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(elfPath.c_str(), &firmware) != 0) {
        *error = "cannot read " + elfPath;
        return false;
    }
    m_avr = avr_make_mcu_by_name("atmega328p");
    if (!m_avr) {
        *error = "simavr has no atmega328p";
        return false;
    }
    avr_init(m_avr);
    m_avr->frequency = hz;
    m_avr->log = 0;
    avr_load_firmware(m_avr, &firmware);
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    m_avr->sleep = noSleep;

    // simavr copies every byte the UART sends into a 256-byte line buffer for its console and writes the
    // terminating zero one byte past the buffer's end when a line reaches 256 bytes. The board's requests
    // are binary and seldom hold a newline, so a long run hit that byte often enough to corrupt the heap: the
    // line buffer is switched off (the core's log is off anyway).
    uint32_t uartFlags = 0;
    if (avr_ioctl(m_avr, AVR_IOCTL_UART_GET_FLAGS('0'), &uartFlags) != 0) {
        *error = "simavr's UART answers no flags";
        return false;
    }
    uartFlags &= ~uint32_t(AVR_UART_FLAG_STDIO);
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &uartFlags);

    m_uartInput = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), onUartOutput, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), onUartXon, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), onUartXoff, this);
    // Ten bit times per byte (start, eight data, stop).
    m_cyclesPerByte = uint64_t(hz) * 10 / baud;
    return true;
}

void AvrBoard::setPins(int atn, int clock, int data, int reset, int srq)
{
    const int pins[busLineCount] = {atn, clock, data, reset, srq};
    for (int i = 0; i < busLineCount; ++i) {
        m_pin[i] = pins[i];
        const char port = pins[i] <= 7 ? 'D' : 'B';
        const int bit = pins[i] <= 7 ? pins[i] : pins[i] - 8;
        m_pinIrq[i] = avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(port), bit);
        m_raisedValid[i] = false;
        updateLevel(i);
    }
}

bool AvrBoard::dumpTo(const std::string& vcdPath)
{
    m_vcd = std::fopen(vcdPath.c_str(), "w");
    if (!m_vcd)
        return false;
    std::fprintf(m_vcd, "$timescale 1ns $end\n$scope module iec $end\n");
    for (int i = 0; i < busLineCount; ++i)
        std::fprintf(m_vcd, "$var wire 1 %c %s $end\n$var wire 1 %c board_%s $end\n", 'a' + i, lineNames[i],
                     'A' + i, lineNames[i]);
    std::fprintf(m_vcd, "$upscope $end\n$enddefinitions $end\n#0\n");
    for (int i = 0; i < busLineCount; ++i)
        std::fprintf(m_vcd, "%d%c\n0%c\n", m_level[i] ? 0 : 1, 'a' + i, 'A' + i);
    return true;
}

uint64_t AvrBoard::cycle() const
{
    return m_avr->cycle;
}

bool AvrBoard::crashed() const
{
    return m_avr->state == cpu_Crashed || m_avr->state == cpu_Done;
}

bool AvrBoard::ledOn() const
{
    constexpr uint8_t led = 1u << 5; // PB5
    return (m_avr->data[ddrB] & led) && (m_avr->data[portB] & led);
}

void AvrBoard::pull(BusLine line, bool low)
{
    m_computerPull[int(line)] = low;
    updateLevel(int(line));
}

void AvrBoard::updateLevel(int i)
{
    const bool level = m_computerPull[i] || m_boardPull[i];
    if (level != m_level[i] && m_vcd)
        std::fprintf(m_vcd, "#%llu\n%d%c\n", (unsigned long long)(m_avr->cycle * 1000 / cyclesPerUs), level ? 0 : 1,
                     'a' + i);
    m_level[i] = level;
    if (!m_pinIrq[i])
        return;
    // The pin reads high only when nobody pulls the line.
    if (!m_raisedValid[i] || m_raised[i] != level) {
        m_raised[i] = level;
        m_raisedValid[i] = true;
        avr_raise_irq(m_pinIrq[i], level ? 0 : 1);
    }
}

void AvrBoard::syncBus()
{
    const uint8_t* d = m_avr->data;
    const uint8_t state[4] = {d[ddrB], d[portB], d[ddrD], d[portD]};
    if (std::memcmp(state, m_portState, 4) == 0)
        return;
    {
        std::memcpy(m_portState, state, 4);
        for (int i = 0; i < busLineCount; ++i) {
            if (m_pin[i] < 0)
                continue;
            const bool onD = m_pin[i] <= 7;
            const uint8_t mask = uint8_t(1u << (onD ? m_pin[i] : m_pin[i] - 8));
            const uint8_t ddr = onD ? state[2] : state[0];
            const uint8_t port = onD ? state[3] : state[1];
            const bool pulls = (ddr & mask) && !(port & mask);
            if ((ddr & mask) && (port & mask) && m_droveHigh.empty())
                m_droveHigh = std::string(lineNames[i]) + " driven high at " + std::to_string(nowUs()) + " us";
            if (pulls != m_boardPull[i]) {
                m_boardPull[i] = pulls;
                m_boardChange[i] = m_avr->cycle;
                if (m_vcd)
                    std::fprintf(m_vcd, "#%llu\n%d%c\n",
                                 (unsigned long long)(m_avr->cycle * 1000 / cyclesPerUs), pulls ? 1 : 0, 'A' + i);
            }
            updateLevel(i);
        }
    }
    // A pin whose register lost the bus level (simavr writes PIN from PORT when DDR or PORT change) gets it back.
    for (int i = 0; i < busLineCount; ++i) {
        if (m_pin[i] < 0)
            continue;
        const bool onD = m_pin[i] <= 7;
        const uint8_t mask = uint8_t(1u << (onD ? m_pin[i] : m_pin[i] - 8));
        const bool readsLow = !(d[onD ? pinD : pinB] & mask);
        if (readsLow != m_level[i]) {
            m_raisedValid[i] = false;
            updateLevel(i);
        }
    }
}

void AvrBoard::onUartOutput(avr_irq_t*, uint32_t value, void* param)
{
    auto* self = static_cast<AvrBoard*>(param);
    const uint8_t byte = uint8_t(value);
    self->m_sent.push_back(char(byte));
    const bool wasAwaiting = self->m_link.awaiting();
    const int dueBefore = self->m_link.due();
    self->m_link.fromBoard(byte);
    if (self->m_link.due() > dueBefore || (!wasAwaiting && self->m_link.awaiting()))
        self->m_lastRequest = self->m_avr->cycle;
    if (self->m_hostFd >= 0) {
        for (int tries = 0; tries < 1000; ++tries) {
            const ssize_t n = ::write(self->m_hostFd, &byte, 1);
            if (n == 1 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            ::usleep(1000);
        }
    }
    if (self->m_link.awaiting())
        self->m_hostSilent = false;
}

void AvrBoard::onUartXon(avr_irq_t*, uint32_t, void* param)
{
    static_cast<AvrBoard*>(param)->m_uartReady = true;
}

void AvrBoard::onUartXoff(avr_irq_t*, uint32_t, void* param)
{
    static_cast<AvrBoard*>(param)->m_uartReady = false;
}

void AvrBoard::serviceLink()
{
    if (m_hostFd < 0)
        return;
    const uint64_t now = m_avr->cycle;
    if (m_fromHost.empty() && m_link.awaiting() && !m_hostSilent) {
        // The clock stands while the real host works on its answer.
        pollfd p {m_hostFd, POLLIN, 0};
        if (::poll(&p, 1, m_hostPatienceMs) <= 0) {
            if (m_hostPatienceMs > 0)
                std::fprintf(stderr, "host silent for %d ms at %.0f us of simulated time\n", m_hostPatienceMs,
                             nowUs());
            m_hostSilent = true;
        }
        m_nextPoll = 0;
    }
    if (now >= m_nextPoll) {
        m_nextPoll = now + 2000;
        char buffer[4096];
        const ssize_t n = ::read(m_hostFd, buffer, sizeof buffer);
        if (n > 0) {
            // An answer leaves the adapter no sooner than its latency after the request.
            m_fromHost.push_back(Arrival {std::max(now, m_lastRequest + m_latencyCycles), std::string(buffer, size_t(n))});
            m_received.append(buffer, size_t(n));
            for (ssize_t i = 0; i < n; ++i)
                m_link.fromHost(uint8_t(buffer[i]));
        }
    }
    if (!m_fromHost.empty() && m_uartReady && now >= m_nextFeed && now >= m_fromHost.front().from) {
        Arrival& next = m_fromHost.front();
        avr_raise_irq(m_uartInput, uint8_t(next.bytes[next.pos++]));
        if (next.pos == next.bytes.size())
            m_fromHost.pop_front();
        m_nextFeed = now + m_cyclesPerByte;
        wakeAt(m_nextFeed, WakeFeed);
    } else if (!m_fromHost.empty() && now < m_fromHost.front().from) {
        wakeAt(m_fromHost.front().from, WakeFeed);
    }
}

void AvrBoard::wakeAt(uint64_t when, Wake slot)
{
    if (when > m_avr->cycle)
        avr_cycle_timer_register(m_avr, when - m_avr->cycle, wakeUp, &m_wakeSlots[slot]);
}

void AvrBoard::step()
{
    avr_run(m_avr);
    syncBus();
    serviceLink();
}

bool AvrBoard::runUntil(const std::function<bool()>& done, uint64_t deadline)
{
    wakeAt(deadline, WakeDeadline);
    // A sleeping core skips to its next timer: one every 2000 cycles keeps the link polled.
    while (!done()) {
        if (m_avr->cycle >= deadline || crashed())
            return false;
        if (m_avr->state == cpu_Sleeping && m_hostFd >= 0 && m_nextPoll > m_avr->cycle)
            wakeAt(m_nextPoll, WakePoll);
        step();
    }
    return true;
}

void AvrBoard::runFor(uint64_t cycles)
{
    const uint64_t end = m_avr->cycle + cycles;
    runUntil([] { return false; }, end);
}
