// The board's start: clock, serial link, the handshake with the host, then the drive on the bus until the
// link is lost, when it starts over.
#include "clock.h"
#include "drive.h"
#include "hostlink.h"
#include "iecbus.h"
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <avr/wdt.h>

namespace {

void registerFacilities()
{
    Host::nameFacility(Host::boardLog, PSTR("BOARD"));
    Host::nameFacility(Host::busLog, PSTR("IEC"));
}

void reportConfig(const Host::Config& config)
{
    Host::log(Wire::logSuccess, Host::boardLog, PSTR("Connected as device "), config.device);
    if (!config.jiffyDos)
        Host::log(Wire::logInfo, Host::boardLog, PSTR("JiffyDOS off"));
    const uint8_t* pins = &config.pins.atn;
    static const char atn[] PROGMEM = "ATN pin ";
    static const char clock[] PROGMEM = "CLK pin ";
    static const char data[] PROGMEM = "DATA pin ";
    static const char reset[] PROGMEM = "RESET pin ";
    static const char srq[] PROGMEM = "SRQ pin ";
    static const char* const names[] = {atn, clock, data, reset, srq};
    for (uint8_t i = 0; i < 5; ++i)
        Host::log(Wire::logInfo, Host::boardLog, names[i], pins[i]);
}

void idle()
{
    cli();
    if (!Bus::atnPending() && !Bus::resetActive()) {
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
}

} // namespace

int main()
{
    MCUSR = 0;
    wdt_disable();
    set_sleep_mode(SLEEP_MODE_IDLE);
    Clock::begin();
    Uart::begin();
    sei();

    for (;;) {
        const Host::Config config = Host::connect();
        const Bus::Pins& p = config.pins;
        const bool ledFree = p.atn != 13 && p.clock != 13 && p.data != 13 && p.reset != 13 && p.srqIn != 13;
        Led::begin(ledFree);
        // The bus first: the computer may ask at any time, and the log lines take a while to leave.
        Drive::forget();
        Drive::begin(config.device);
        Bus::answerJiffyAs(config.device, config.jiffyDos);
        Bus::begin(config.pins);
        registerFacilities();
        reportConfig(config);
        while (!Host::lost()) {
            Drive::poll();
            idle();
        }
        Bus::stop();
        Uart::discardAll();
    }
}
