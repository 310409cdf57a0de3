// A simulated Commodore 64 as the controller of the serial bus, written from the bus's timing table: it sends
// commands under ATN and data with the computer's hold times, receives the device's bytes, and checks every
// bound the device must keep. A broken bound is recorded with the simulated time and what the bus was doing.
#pragma once

#include "avrboard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Commodore
{
public:
    struct Timing
    {
        // The computer as talker may use 20 µs for set-up and hold; a real C64 is slower.
        double bitSetupUs = 20;
        double bitValidUs = 20;
        double betweenBytesUs = 100;
        // How soon the computer as listener answers (ready for data, byte accepted).
        double listenerResponseUs = 20;
        double eoiAcknowledgeUs = 60;
        // A C64's video chip stops the processor for about 40 µs on every eighth raster line (every 504 µs);
        // meanwhile the computer sees nothing of the bus, so shorter pulses pass unseen.
        bool videoDma = false;
    };

    enum class End { Eoi, TimedOut, NotPresent, Broken, Reset };

    struct Transfer
    {
        QByteArray data;
        End end = End::Broken;
        double startUs = 0;
        double endUs = 0;
        double waitedUs = 0; // the computer ready and the device not
    };

    explicit Commodore(AvrBoard& board);

    Timing timing;
    // Interrupts the byte with this index (counted over the whole transfer) after three bits with ATN and an
    // UNTALK, then takes up the transfer again with TALK; -1 for none.
    int atnInsideByte = -1;
    // Pulls RESET for a while after this many bytes of a transfer; -1 for none.
    int resetAfterBytes = -1;
    // Takes the ATN at this byte while the device may still be getting it ready (RUN/STOP, a second TALK);
    // with abandon the load ends there (UNTALK, CLOSE), else it goes on with a new TALK. -1 for none.
    int atnBeforeByte = -1;
    bool abandon = false;
    // Takes all eight bits of the byte with this index but never accepts it (no frame handshake), then ATN,
    // UNTALK and a new TALK as a computer that gave up on it would; -1 for none.
    int refuseByte = -1;
    // Whether the device still held CLK (the byte not ready) 2 ms after the previous byte, when that ATN came.
    bool deviceWasGettingReady = false;

    // LOAD"name",device: the bytes received (load address first).
    Transfer load(const QByteArray& name, int device);
    // SAVE"name",device of data (load address included); true when every step was taken by the device.
    bool save(const QByteArray& name, int device, const QByteArray& data);
    // OPEN15,device,15,"command": CLOSE not sent, as BASIC does only at CLOSE 15.
    bool command(const QByteArray& text, int device);
    // INPUT#15 until the CR (EOI on it).
    Transfer readStatus(int device);
    // TALK, DATA channel, up to count bytes, UNTALK (a GET# loop that takes a few bytes at a time).
    Transfer readSome(int device, int channel, int count);
    bool openChannel(int device, int channel, const QByteArray& name);
    bool closeChannel(int device, int channel);
    // PRINT#: LISTEN, DATA channel, the bytes (EOI on the last), UNLISTEN.
    bool print(int device, int channel, const QByteArray& bytes);
    void resetPulse(double us);
    void idle(double us);

    const QStringList& violations() const { return m_violations; }
    void clearViolations() { m_violations.clear(); }
    double worstAtnResponseUs() const { return m_worstAtnUs; }
    double worstFrameHandshakeUs() const { return m_worstFrameUs; }

private:
    uint64_t cyclesOf(double us) const { return uint64_t(us * AvrBoard::cyclesPerUs); }
    double usSince(uint64_t cycle) const { return double(m_board.cycle() - cycle) / AvrBoard::cyclesPerUs; }
    bool waitFor(BusLine line, bool low, double timeoutUs);
    void fail(const QString& what);
    void pull(BusLine line, bool low) { m_board.pull(line, low); }

    // ATN with CLK; the device answers with DATA; the bytes; ATN released. talk: the turnaround follows.
    bool underAtn(std::initializer_list<uint8_t> bytes, bool talk = false, bool expectListener = false);
    bool sendByte(uint8_t byte, bool eoi, bool underAtn);
    bool sendBytes(const QByteArray& bytes);
    enum class Got { Byte, EoiByte, TimedOut, Broken, Interrupted };
    Got receiveByte(uint8_t& byte, int interruptAfterBits);
    // Receives until EOI, time-out or count bytes, into t.
    void receive(Transfer& t, int count, int device, int channel);

    AvrBoard& m_board;
    QStringList m_violations;
    QString m_doing;
    uint64_t m_lastByteEnd = 0;
    uint64_t m_talkerAcknowledged = 0;
    bool m_firstByte = false;
    double m_waitedUs = 0;
    double m_worstAtnUs = 0;
    double m_worstFrameUs = 0;
    int m_byteIndex = 0;
};
