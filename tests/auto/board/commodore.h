// A simulated controller of the serial bus: a Commodore 64 whose KERNAL sends commands under ATN and data with
// the computer's hold times and whose video chip stops it now and then, or a USB controller that drives the
// lines as OpenCBM's xum1541 does. Both receive the device's bytes; the C64 checks every bound the device must
// keep. A broken bound is recorded with the simulated time and what the bus was doing.
#pragma once

#include "avrboard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Commodore
{
public:
    // Whose bus routines drive the lines.
    enum class Controller {
        Kernal,  // a C64: CLK taken after ATN, DATA looked at once 1 ms later, stalled by its video chip
        Xum1541, // a USB controller after OpenCBM's xum1541: CLK with ATN, lines polled, CLK kept after commands
    };

    struct Timing
    {
        // The computer as talker may use 20 µs for set-up and hold; a real C64 is slower.
        double bitSetupUs = 20;
        double bitValidUs = 20;
        double betweenBytesUs = 100;
        // How soon the computer as listener answers (ready for data, byte accepted).
        double listenerResponseUs = 20;
        double eoiAcknowledgeUs = 60;
        // The KERNAL's loops that wait for a line look at it once in this many µs (15 cycles).
        double pollUs = 15;
        // The KERNAL takes CLK this long after ATN (the store to the port and the call that takes CLK).
        double clockAfterAtnUs = 22;
        // A C64's video chip stops the processor for 43 cycles on every eighth raster line (a badline, 0 for
        // none) and for 2 cycles per sprite (plus 3) on every line; meanwhile the computer neither sees nor
        // moves the bus, so shorter pulses pass unseen. Next to a badline, eight sprites make it 62 cycles.
        double badlineUs = 0;
        int sprites = 0;
        // ATN released between a CLOSE and the UNLISTEN after it (a C64 gives about 97 µs; 0 keeps ATN low).
        double closeGapUs = 97;
        // The USB controller's time between two calls from its host (about a millisecond; a fast one less).
        double callGapUs = 1000;
    };

    // Where in an ATN sequence the computer stops for a while (a badline with sprites, another interrupt).
    enum class Step {
        None,
        AtnPulled,      // right after ATN went low
        BeforeClock,    // between ATN and CLK (halfway through the KERNAL's delay)
        BeforeFirstBit, // the device is ready for data, the computer has not taken CLK for the first bit
        AtnReleased,    // right after ATN went high (inside the turnaround after TALK)
        Turnaround,     // after the computer let go of CLK for the turnaround, before it looks for the device's
    };
    struct Stall
    {
        Step step = Step::None;
        uint8_t command = 0; // the sequence it applies to: 0x20 LISTEN, 0x3F UNLISTEN, 0x40 TALK, 0x5F UNTALK
        double us = 0;
    };

    enum class End { Eoi, TimedOut, NotPresent, Broken, Reset };

    struct Transfer
    {
        QByteArray data;
        End end = End::Broken;
        double startUs = 0;
        double endUs = 0;
        double waitedUs = 0; // the computer ready and the device not
        End streamEnd = End::Broken; // how the data ended, before the commands that close the file
    };

    // A C64 or VIC-20 with the JiffyDOS ROM: when on, every command byte under ATN asks the device (CLK held
    // about 400 µs before bit 7), and a session whose TALK or LISTEN was answered moves its data bytes two bits
    // at a time on CLK and DATA at these times after the computer's Go edge (µs, from each computer's cycle
    // counts). Every window is checked against what all JiffyDOS computers together need of the device.
    struct JiffyTiming
    {
        // Device to computer (Go = DATA released): where the four pairs and the state after them are read.
        double receiveSampleUs[5] = {16.24, 26.39, 37.55, 48.72, 59.88};
        double receivePullDataUs = 63.94;
        // Computer to device (Go = CLK released): where each pair is put, the EOI flag on CLK, the look at the
        // device's DATA (0 for none) and, after an EOI, CLK taken again.
        double sendSetUs[4] = {11.16, 24.36, 35.52, 48.72};
        double sendEoiUs = 61.9;
        double sendReadDataUs = 81.2;
        double sendClockAfterEoiUs = 91.3;
        // Instead of one computer's times: each pair (and the EOI flag) only where every computer holds it,
        // that window narrowed by sendWindowMarginUs at both ends, and between the windows a value that is
        // neither neighbour, so that a look outside a window reads a wrong byte.
        bool sendOnlyInWindows = false;
        double sendWindowMarginUs = 0;
        // The LOAD protocol (Go = DATA pulled), which the ROM's LOAD uses for a file (not a listing) after the
        // load address: where the escape flag and the four pairs are read, when DATA is let go after Go, and
        // the next Go after this one. open-roms loads byte by byte instead.
        bool loadProtocol = true;
        double loadFlagSampleUs = 4.06;
        double loadReleaseDataUs = 10.15;
        double loadSampleUs[4] = {16.24, 26.39, 37.55, 48.72};
        double loadNextGoUs = 85.26;
        // The C64 ROM; the MEGA65 open-roms on an NTSC machine (reads one cycle earlier, sends its last pair
        // and the EOI flag earlier and never looks at DATA); the earliest and the latest of every computer
        // for each change, which a device reading at the middle of each window gets right.
        static JiffyTiming c64Rom() { return JiffyTiming(); }
        static JiffyTiming openRomsNtsc();
        static JiffyTiming earliestChanges();
        static JiffyTiming latestChanges();
        static JiffyTiming narrowestWindows();
    };
    bool jiffyDos = false;
    JiffyTiming jiffy;
    // How far beyond the window every computer needs each pair stays put (µs).
    double jiffyMarginUs = 0.5;
    // Whether the device answered the question of the last TALK or LISTEN (the session is JiffyDOS).
    bool jiffySession() const { return m_jiffySession; }
    // Blocks of the last LOAD that went in the LOAD protocol (0: it went byte by byte).
    int jiffyLoadBlocks = 0;
    // Called with the count of bytes so far after each byte the LOAD protocol brought.
    std::function<void(int)> afterLoadByte;
    // Every command byte the device answered the question on, in order.
    QByteArray jiffyAnswers;

    explicit Commodore(AvrBoard& board);

    Controller controller = Controller::Kernal;
    Timing timing;
    // One stall at a step of every ATN sequence of its kind; Step::None for none.
    Stall stall;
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
    // Runs until no video-chip stall holds the computer.
    void awake();

    const QStringList& violations() const { return m_violations; }
    void clearViolations() { m_violations.clear(); }
    double worstAtnResponseUs() const { return m_worstAtnUs; }
    double worstFrameHandshakeUs() const { return m_worstFrameUs; }

private:
    uint64_t cyclesOf(double us) const { return uint64_t(us * AvrBoard::cyclesPerUs); }
    double usSince(uint64_t cycle) const { return double(m_board.cycle() - cycle) / AvrBoard::cyclesPerUs; }
    // The computer's processor: waits are polls that see nothing during a stall, and a stalled computer
    // moves no line until the stall is over.
    bool waitFor(BusLine line, bool low, double timeoutUs);
    // A loop that looks at the line every periodUs (a USB controller's delay loops).
    bool pollFor(BusLine line, bool low, double timeoutUs, double periodUs);
    void fail(const QString& what);
    void pull(BusLine line, bool low);
    // Video-chip stalls and a planned one: the cycle the processor runs again, and where the next one starts.
    uint64_t resumeAt(uint64_t cycle) const;
    uint64_t nextStallFrom(uint64_t cycle) const;
    // Stops here if the planned stall is for this step of the current ATN sequence.
    void stallAt(Step step);

    // A command sequence: ATN, the bytes, ATN released. talk: the turnaround follows.
    bool underAtn(std::initializer_list<uint8_t> bytes, bool talk = false, bool expectListener = false);
    bool sendByte(uint8_t byte, bool eoi, bool underAtn);
    bool sendBytes(const QByteArray& bytes);
    enum class Got { Byte, EoiByte, TimedOut, Broken, Interrupted };
    Got receiveByte(uint8_t& byte, int interruptAfterBits);
    // Receives until EOI, time-out or count bytes, into t.
    void receive(Transfer& t, int count, int device, int channel);

    // The C64's KERNAL routines.
    bool kernalAtn(const std::vector<uint8_t>& bytes, bool talk);
    bool kernalSend(uint8_t byte, bool eoi, bool underAtn);
    Got kernalReceive(uint8_t& byte, int interruptAfterBits);
    // JiffyDOS (jiffycontroller.cpp): the question in the last bit of a command byte, and the data bytes.
    bool jiffyAsk(uint8_t byte, uint64_t clockPulled);
    bool jiffySend(uint8_t byte, bool eoi);
    Got jiffyReceive(uint8_t& byte);
    // The LOAD protocol's stream after the turnaround of TALK on channel 1, appended to t.data.
    End jiffyLoadStream(Transfer& t);
    // Runs until no video-chip stall begins within the next us, as the ROM's badline check does before Go.
    void jiffyQuietWindow(double us);
    // The USB controller's routines (xum1541controller.cpp): one write call, one byte of a read call.
    bool xumWrite(const std::vector<uint8_t>& bytes, bool atn, bool talk);
    Got xumReceive(uint8_t& byte, int interruptAfterBits);
    void xumCallGap();
    // What the computer waited for the device to offer a byte: from readyFrom until it did.
    void countWait(uint64_t readyFrom, uint64_t offered);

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
    uint8_t m_command = 0;       // the first byte of the current ATN sequence
    bool m_atnHeld = false;      // ATN left low after a CLOSE (no gap before the next command)
    bool m_afterClose = false;   // the last sequence was a CLOSE: the next ATN keeps the gap after it
    uint64_t m_atnReleased = 0;
    uint64_t m_stallStart = 0;   // the planned stall in progress, in cycles
    uint64_t m_stallEnd = 0;
    uint64_t m_lastCallEnd = 0;  // the USB controller's last call
    bool m_readEoi = false;      // the USB controller's read call saw the EOI
    bool m_jiffySession = false;
    bool m_sawEoi = false;       // the last receive ended with an EOI byte
};
