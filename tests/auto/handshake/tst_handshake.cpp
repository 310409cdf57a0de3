// Tests of the connection handshake: accept and refuse replies, split arrival, reconnection, discarded bytes,
// the reset of the link over a real pseudo-terminal, and the port list order.
#include "folderfixture.h"
#include "iec/appsettings.h"
#include "iec/boardlink.h"
#include "iec/channels.h"
#include "iec/serialports.h"
#include "logcapture.h"
#include "ptypair.h"
#include "recordinglistener.h"
#include "wireframes.h"

#include <QBuffer>
#include <QSerialPort>
#include <QtTest>

namespace {

using WireFrames::connectString;

// Month, day, minute and second each have one digit, so a reply that leaves out the leading zeros
// does not match.
const QDateTime fixedMoment(QDate(2024, 3, 7), QTime(21, 5, 9));
// The fields are the device number 8, the pins ATN 5, CLOCK 4, DATA 3, RESET 7 and SRQ IN 2, then
// fixedMoment, closed by a CR. The numbers are the defaults of AppSettings, so changing a default
// means changing this string.
const QByteArray defaultAccept = QByteArrayLiteral("OK>8|5|4|3|7|2|2024-03-07.21:05:09\r");

// A status open on channel 15: answered with the pending status when it is decoded.
const QByteArray statusOpen = QByteArrayLiteral("O\x03\x0f");

// Feeds responses of the Channels to the link's routing, as the main window does.
class RoutingListener : public RecordingListener
{
public:
    // The response is recorded before it is passed on, so a test can look at the listener's record
    // as well as at the port. Without a link it is just recorded.
    void writePort(const QByteArray& data, bool flush) override
    {
        RecordingListener::writePort(data, flush);
        if (link)
            link->writePort(data, flush);
    }
    // Not owned. init() sets it once the link exists, because the listener is made first.
    BoardLink* link = nullptr;
};

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each starts
// with a new, unconnected link and the default settings.
class tst_Handshake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceptReplyCarriesConfigurationAndClock_data();
    void acceptReplyCarriesConfigurationAndClock();
    void acceptedInAnySplit_data();
    void acceptedInAnySplit();
    void refusedVersions_data();
    void refusedVersions();
    void refusalKeepsAnExistingConnection();
    void reconnectionWhileConnected_data();
    void reconnectionWhileConnected();
    void bytesBeforeTheHandshakeAreDiscarded();
    void repliesBypassTheSimulation();
    void deviceNumberChangeReachesTheNextReply();
    void resetOverPseudoTerminal();
    void portListPutsUsbModemsFirst();
    void absoluteDevicePathIsUsedAsIs();

private:
    // Everything written to the port since the last call.
    QByteArray portOutput()
    {
        // The buffer keeps growing, and m_portRead marks how much of it earlier calls have
        // returned. Reading through data() leaves the write position of the buffer alone, so later
        // replies are still added at the end.
        const QByteArray bytes = m_portBuffer->data().mid(m_portRead);
        m_portRead = m_portBuffer->data().size();
        return bytes;
    }
    // Leaves the link connected, with the accept reply, the recorded responses and the log entries
    // already dropped, so that the test sees just what it causes itself.
    void connectBoard()
    {
        m_link->receive(connectString("2"));
        QVERIFY(m_link->isConnected());
        portOutput();
        m_listener->take();
        m_log.clear();
    }

    FolderFixture* m_folder = nullptr;
    // Tests change this after the link has been built, and the next accept reply has to show the
    // change.
    AppSettings m_settings;
    Channels* m_channels = nullptr;
    RoutingListener* m_listener = nullptr;
    BoardLink* m_link = nullptr;
    QBuffer* m_portBuffer = nullptr;
    int m_portRead = 0;
    LogCapture m_log;
};

void tst_Handshake::init()
{
    m_folder = new FolderFixture;
    // The settings are a plain member that outlives a single test, so pins or a device number
    // changed by the previous one have to be put back here.
    m_settings = AppSettings();
    m_channels = new Channels;
    m_listener = new RoutingListener;
    m_link = new BoardLink(*m_channels, m_settings);
    m_listener->link = m_link;
    attach(*m_channels, m_listener);
    // With the clock fixed, the date and time in the reply can be compared byte for byte.
    m_link->setClock([] { return fixedMoment; });
    m_portBuffer = new QBuffer;
    m_portBuffer->open(QIODevice::ReadWrite);
    // Goes with the new buffer: an offset left from the previous test would hide the first bytes
    // written to this one.
    m_portRead = 0;
    m_link->setPort(m_portBuffer);
    m_log.clear();
}

void tst_Handshake::cleanup()
{
    // The link goes first, while the channels and the port it was given still exist.
    delete m_link;
    delete m_listener;
    delete m_channels;
    delete m_portBuffer;
    delete m_folder;
}

void tst_Handshake::acceptReplyCarriesConfigurationAndClock_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QList<int>>("pins"); // ATN, CLOCK, DATA, RESET, SRQ IN
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("jiffyDos");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("defaults") << 8 << QList<int>{5, 4, 3, 7, 2} << fixedMoment << true << defaultAccept;
    // The five pins all differ, so two that are swapped in the reply are noticed. Midnight has to
    // come out as 00:00:00.
    QTest::newRow("two-digit fields, new year's midnight")
        << 30 << QList<int>{13, 12, 11, 10, 9} << QDateTime(QDate(2031, 1, 1), QTime(0, 0, 0)) << true
        << QByteArrayLiteral("OK>30|13|12|11|10|9|2031-01-01.00:00:00\r");
    // The 999 milliseconds are cut off and not rounded: the reply says 58 seconds, not 59.
    QTest::newRow("afternoon is 24-hour") << 9 << QList<int>{5, 4, 3, 7, 2}
                                          << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 999)) << true
                                          << QByteArrayLiteral("OK>9|5|4|3|7|2|2025-12-31.23:59:58\r");
    // The field a board that does not know it never reads: after the date and time.
    QTest::newRow("JiffyDOS off") << 8 << QList<int>{5, 4, 3, 7, 2} << fixedMoment << false
                                  << QByteArrayLiteral("OK>8|5|4|3|7|2|2024-03-07.21:05:09|0\r");
}

void tst_Handshake::acceptReplyCarriesConfigurationAndClock()
{
    QFETCH(int, device);
    QFETCH(QList<int>, pins);
    QFETCH(QDateTime, moment);
    QFETCH(bool, jiffyDos);
    QFETCH(QByteArray, reply);

    m_settings.deviceNumber = static_cast<unsigned short>(device);
    // The order of the list is the order of the pins in the reply, after the device number.
    m_settings.atnPin = pins[0];
    m_settings.clockPin = pins[1];
    m_settings.dataPin = pins[2];
    m_settings.resetPin = pins[3];
    m_settings.srqInPin = pins[4];
    m_settings.jiffyDos = jiffyDos;
    // Replaces the clock that init() set, which would answer with fixedMoment for every row.
    m_link->setClock([moment] { return moment; });

    m_link->receive(connectString("2"));
    QCOMPARE(portOutput(), reply);
    QVERIFY(m_link->isConnected());
    QVERIFY(m_log.contains(QStringLiteral("S MAIN|Now connected to Arduino.")));
}

void tst_Handshake::acceptedInAnySplit_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");

    QTest::newRow("one read") << QList<QByteArray>{connectString("2")};
    QTest::newRow("two reads") << QList<QByteArray>{"connect_ard", "uino:2\r"};
    QTest::newRow("CR arrives alone") << QList<QByteArray>{"connect_arduino:2", "\r"};
    // The version is read without the blanks on either side, so " 2 " counts as 2.
    QTest::newRow("white space around the version") << QList<QByteArray>{"connect_arduino: 2 \r"};
    QTest::newRow("noise in front") << QList<QByteArray>{"\x00\xff garbage", connectString("2")};
    QList<QByteArray> bytewise;
    // The longest split there is: each byte of the string, the closing CR included, arrives in a
    // read of its own.
    for (char c : connectString("2"))
        bytewise << QByteArray(1, c);
    QTest::newRow("byte by byte") << bytewise;
}

void tst_Handshake::acceptedInAnySplit()
{
    QFETCH(QList<QByteArray>, arrivals);

    for (int i = 0; i < arrivals.size(); ++i) {
        // Checked before each arrival, so the link must still be unconnected and silent when the
        // last piece comes in. Only after that piece may the reply appear.
        QVERIFY2(!m_link->isConnected(), "accepted before the CR arrived");
        QCOMPARE(portOutput(), QByteArray());
        m_link->receive(arrivals.at(i));
    }
    QVERIFY(m_link->isConnected());
    QCOMPARE(portOutput(), defaultAccept);
    // The handshake has to be used up completely. Letters left in either buffer would be taken for
    // the start of the next request.
    QVERIFY(m_link->receiveBuffer().isEmpty());
    QVERIFY(m_link->handshakeBuffer().isEmpty());

    // Once connected, requests are served.
    m_link->receive(statusOpen);
    QCOMPARE(portOutput(), QByteArray(">\x49\r", 3)); // 73 after start-up
}

void tst_Handshake::refusedVersions_data()
{
    QTest::addColumn<QByteArray>("version");
    // The version as the log shows it, which is 0 when the text is not a number that fits 16 bits
    // without a sign.
    QTest::addColumn<int>("logged");

    QTest::newRow("newer board") << QByteArray("3") << 3;
    QTest::newRow("older board") << QByteArray("1") << 1;
    QTest::newRow("not a number") << QByteArray("two") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // 65538 is 65536 + 2, so a version cut down to 16 bits would come out as 2 and be accepted.
    QTest::newRow("beyond 16 bits") << QByteArray("65538") << 0;
    QTest::newRow("negative") << QByteArray("-2") << 0;
}

void tst_Handshake::refusedVersions()
{
    QFETCH(QByteArray, version);
    QFETCH(int, logged);

    // A status open arrives in the same read, in front of the refused string. It has to vanish
    // with it: the sole output is the refusal.
    m_link->receive(statusOpen + connectString(version));
    QCOMPARE(portOutput(), QByteArrayLiteral("NOK>\r"));
    QVERIFY(!m_link->isConnected());
    QVERIFY(m_link->receiveBuffer().isEmpty());
    QVERIFY(m_link->handshakeBuffer().isEmpty());
    QVERIFY(m_log.contains(QStringLiteral("E MAIN|Received connection string from arduino, but the protocol version "
                                           "(%1) mismatched our version (2). Not accepting connection, please upgrade "
                                           "the Arduino!")
                                .arg(logged)));

    // The refused string is gone: a correct one afterwards is accepted on its own.
    m_link->receive(connectString("2"));
    QCOMPARE(portOutput(), defaultAccept);
    m_link->receive(statusOpen);
    // Still 73, which shows that the status open sent ahead of the refused string was not decoded,
    // since answering it would have used up the start-up status.
    QCOMPARE(portOutput(), QByteArray(">\x49\r", 3));
}

void tst_Handshake::refusalKeepsAnExistingConnection()
{
    connectBoard();
    // Version 7 is refused as it would be on a new link, but the refusal does not end the
    // connection already made: the status open below is still answered.
    m_link->receive(connectString("7"));
    QCOMPARE(portOutput(), QByteArrayLiteral("NOK>\r"));
    QVERIFY(m_link->isConnected());
    m_link->receive(statusOpen);
    QCOMPARE(portOutput(), QByteArray(">\x49\r", 3));
}

void tst_Handshake::reconnectionWhileConnected_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");

    QTest::newRow("one read") << QList<QByteArray>{connectString("2")};
    // Split while connected, the letters go through the decoder's handshake buffer.
    QTest::newRow("split") << QList<QByteArray>{"connect_a", "rduino:", "2\r"};
}

void tst_Handshake::reconnectionWhileConnected()
{
    QFETCH(QList<QByteArray>, arrivals);

    connectBoard();
    // Registers the name DRIVE under the letter A, so there is an entry that the reconnection has
    // to clear.
    m_link->receive(QByteArrayLiteral("!ADRIVE\r"));
    QCOMPARE(m_link->facilities().value(QLatin1Char('A')), QStringLiteral("DRIVE"));

    // 3661 seconds are 1 hour, 1 minute and 1 second, so 21:05:09 becomes 22:06:10. The reply must
    // read the clock again and not repeat the first connection's time.
    const QDateTime later = fixedMoment.addSecs(3600 + 61);
    m_link->setClock([later] { return later; });
    for (const QByteArray& bytes : arrivals)
        m_link->receive(bytes);

    QCOMPARE(portOutput(), QByteArrayLiteral("OK>8|5|4|3|7|2|2024-03-07.22:06:10\r"));
    QVERIFY(m_link->isConnected());
    QVERIFY(m_link->facilities().isEmpty());
    QVERIFY(m_log.contains(QStringLiteral(
        "W MAIN|Got reconnection attempt from Arduino for unknown reason. Accepting new connection.")));
    // A reconnection logs its warning in place of the message for a first connection.
    QVERIFY(!m_log.containsPrefix(QStringLiteral("S MAIN|Now connected")));
}

void tst_Handshake::bytesBeforeTheHandshakeAreDiscarded()
{
    // The file exists, so the open below would find it if it were decoded. Silence then means that
    // the request was dropped, not that it failed.
    m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(100));
    QByteArray early = statusOpen;
    // The second byte is the length of the whole request: O, the length, channel 0 and the four
    // letters of GAME make 7. The status open has 3 in the same way.
    early += QByteArrayLiteral("O\x07\x00GAME");
    early += 'R';

    m_link->receive(early);
    QCOMPARE(portOutput(), QByteArray());
    QVERIFY(m_listener->responses.isEmpty());
    QVERIFY(m_listener->events.isEmpty());

    m_link->receive(connectString("2"));
    QCOMPARE(portOutput(), defaultAccept);
    // Checked again after the accept, because early bytes that were merely held back would be
    // decoded at this point.
    QVERIFY2(m_listener->responses.isEmpty(), "a request sent before the handshake was decoded");

    // The status was never read: the first status open after connecting still answers 73.
    m_link->receive(statusOpen);
    QCOMPARE(portOutput(), QByteArray(">\x49\r", 3));
}

void tst_Handshake::repliesBypassTheSimulation()
{
    QByteArray simulated;
    // From here on the simulation collects what is sent to it, so each reply below can be checked
    // on both sides: present at the port and absent here.
    m_link->setSimulatedDevice([&simulated](const QByteArray& data) { simulated += data; });
    m_link->setSimulationState(3);

    m_link->receive(connectString("2"));
    QCOMPARE(portOutput(), defaultAccept);
    m_link->receive(connectString("5"));
    QCOMPARE(portOutput(), QByteArrayLiteral("NOK>\r"));
    QCOMPARE(simulated, QByteArray());

    // Responses, unlike the replies, go to the simulated device.
    m_link->receive(statusOpen);
    // The same status answer that other tests read from the port now leaves the port silent and
    // turns up in the simulation.
    QCOMPARE(portOutput(), QByteArray());
    QCOMPARE(simulated, QByteArray(">\x49\r", 3));
}

void tst_Handshake::deviceNumberChangeReachesTheNextReply()
{
    connectBoard();
    // Changed while connected, and nothing is sent for it. The new values go out when the board
    // next sends its connection string.
    m_settings.deviceNumber = 11;
    m_settings.atnPin = 6;
    m_link->receive(connectString("2"));
    QCOMPARE(portOutput(), QByteArrayLiteral("OK>11|6|4|3|7|2|2024-03-07.21:05:09\r"));
}

void tst_Handshake::resetOverPseudoTerminal()
{
    PtyPair board;
    QVERIFY(board.isValid());
    QSerialPort port;
    port.setPortName(board.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // Takes the place of the buffer from init(), because the reset closes and reopens a serial
    // port, which a QBuffer cannot stand in for.
    m_link->setPort(&port);
    // The port announces data through the event loop, so nothing reaches the link unless events
    // are processed. That is why the reads below are given pump to run while they wait.
    QObject::connect(&port, &QSerialPort::readyRead, [this] { m_link->onDataAvailable(); });
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };

    QVERIFY(board.write(connectString("2")));
    QCOMPARE(board.readLine(3000, pump), defaultAccept);
    QVERIFY(board.write(statusOpen));
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x49\r", 3));
    QVERIFY(board.write(QByteArrayLiteral("O\x03\x0f")));
    // The first status open answered 73 and so cleared it, and the second gets 0. The length 3 is
    // given because the zero byte would otherwise end the string.
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x00\r", 3));

    // Events from before the reset are dropped, so the checks below see those of the reset alone.
    m_listener->events.clear();
    m_link->resetLink();
    QVERIFY(!m_link->isConnected());
    QVERIFY2(port.isOpen(), "the port was not reopened");
    // The status had been read down to 0, so finding the start-up status here shows that the reset
    // put it back.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDosVersion);
    QVERIFY(m_listener->hasEvent(QStringLiteral("deviceReset")));
    QVERIFY2(!m_listener->hasEvent(QStringLiteral("imageUnmounted")), "the reset button notifies no unmount");

    // Requests are not decoded until the board connects again.
    QVERIFY(board.write(statusOpen));
    // Waits 200 ms for an answer that must not come. The request is lost for good, which is why
    // the status open after the new handshake still gets 73.
    QCOMPARE(board.readAvailable(200, pump), QByteArray());
    QVERIFY(board.write(connectString("2")));
    QCOMPARE(board.readLine(3000, pump), defaultAccept);
    QVERIFY(board.write(statusOpen));
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x49\r", 3));
    // The port is a local variable and the link lives on until cleanup(), so the link is given the
    // buffer again before the port is destroyed.
    m_link->setPort(m_portBuffer);
}

void tst_Handshake::portListPutsUsbModemsFirst()
{
    // An ordinary folder takes the place of the device directory, so the result does not depend on
    // what is plugged in.
    FolderFixture dev;
    for (const char* name : {"tty.usbmodem1411", "tty.usbmodem2", "ttyS0", "cu.usbmodem9", ".tty.usbmodem-hidden"})
        dev.write(QString::fromLatin1(name), QByteArray());

    const QStringList modems = SerialPorts::usbModemEntries(dev.path());
    // Names that start with cu. or with a dot are left out, as is ttyS0. The order is by text,
    // where 1411 comes before 2.
    QCOMPARE(modems, QStringList({"tty.usbmodem1411", "tty.usbmodem2"}));
    // The modems come out in the reverse of the order they were given in, ahead of the other
    // ports, which keep theirs.
    QCOMPARE(SerialPorts::orderedPortNames({"ttyS0", "ttyUSB0"}, modems),
             QStringList({"tty.usbmodem2", "tty.usbmodem1411", "ttyS0", "ttyUSB0"}));
    // A modem the enumeration lists already appears once, in front.
    QCOMPARE(SerialPorts::orderedPortNames({"ttyS0", "tty.usbmodem1411"}, modems),
             QStringList({"tty.usbmodem2", "tty.usbmodem1411", "ttyS0"}));
    QCOMPARE(SerialPorts::orderedPortNames({"ttyS0"}, QStringList()), QStringList({"ttyS0"}));
}

void tst_Handshake::absoluteDevicePathIsUsedAsIs()
{
    PtyPair board;
    QVERIFY(board.isValid());
    QSerialPort port;
    // A name set beforehand shows whether the failed lookup below touches the port. QSerialPort
    // drops the /dev/ in portName(), hence the shorter text compared.
    port.setPortName(QStringLiteral("/dev/null-previous"));

    QVERIFY(!SerialPorts::usePortByFriendlyName(port, {}, QStringLiteral("NoSuchPort")));
    QCOMPARE(port.portName(), QStringLiteral("null-previous"));

    // The list of known ports is empty here too, so the path is accepted for what it is and not
    // because it was found.
    QVERIFY(SerialPorts::usePortByFriendlyName(port, {}, board.slavePath()));
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // Bytes that come out at the other end of the pair prove that the port opened is the one the
    // path names.
    port.write("ping");
    QVERIFY(port.waitForBytesWritten(1000));
    QCOMPARE(board.readExactly(4, 2000), QByteArray("ping"));
}

QTEST_GUILESS_MAIN(tst_Handshake)
#include "tst_handshake.moc"
