// Tests of the request decoder: framing in any split, malformed frames, board log lines and response routing.
#include "folderfixture.h"
#include "iec/channels.h"
#include "iec/requestdecoder.h"
#include "logcapture.h"
#include "recordinglistener.h"
#include "wireframes.h"

#include <QBuffer>
#include <QtTest>

namespace {

using WireFrames::openFrame;
using WireFrames::writeFrame;

// Hands every response to the decoder's routing, as the main window does.
class RoutingListener : public RecordingListener
{
public:
    // Records before routing, so a response is seen by the test even when the decoder then has
    // nowhere to send it.
    void writePort(const QByteArray& data, bool flush) override
    {
        RecordingListener::writePort(data, flush);
        if (decoder)
            decoder->writePort(data, flush);
    }
    // Not owned. init() sets it before the listener is attached, and cleanup() detaches the
    // listener before deleting the decoder.
    RequestDecoder* decoder = nullptr;
};

} // namespace

// Every test sends bytes through the whole circle: feed() hands them to the decoder, the channels
// answer through the listener, and the listener gives the answer back to the decoder, which passes
// it to the port or the simulated device. A test can therefore check the recorded responses, the
// bytes in m_port and the files in m_folder. Qt Test runs init() and cleanup() around each test
// and data row, so no state carries over.
class tst_RequestDecoder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void anySplitGivesTheSameAnswers_data();
    void anySplitGivesTheSameAnswers();
    void twoRequestsInOneArrival();
    void incompleteWriteWaits();
    void malformedFrames_data();
    void malformedFrames();
    void saveThroughFrames();
    void boardLogLines_data();
    void boardLogLines();
    void debugLineWaitsForCarriageReturn();
    void overlongTextLineDoesNotStall();
    void notConnectedDecodesNothingAndStaysBounded();
    void handshakeBufferKeepsNewestBytes();
    void simulationTakesTheResponses();
    void closedPortDropsResponses();

private:
    // The result of the first take() is dropped, so what is returned was caused by these arrivals
    // alone. Each list element is one receive() call, which is how the tests choose where the
    // stream is cut.
    QByteArray feed(const QList<QByteArray>& arrivals)
    {
        m_listener->take();
        for (const QByteArray& bytes : arrivals)
            m_decoder->receive(bytes);
        return m_listener->take();
    }

    FolderFixture* m_folder = nullptr;
    Channels* m_channels = nullptr;
    RoutingListener* m_listener = nullptr;
    RequestDecoder* m_decoder = nullptr;
    QBuffer* m_port = nullptr;
};

// The order matters: the decoder refers to the channels, so they are made first, and the listener
// knows its decoder before it is attached. Without setConnected(true) the decoder would answer
// nothing.
void tst_RequestDecoder::init()
{
    m_folder = new FolderFixture;
    m_channels = new Channels;
    m_listener = new RoutingListener;
    m_decoder = new RequestDecoder(*m_channels);
    m_port = new QBuffer;
    m_port->open(QIODevice::ReadWrite);
    m_decoder->setPort(m_port);
    m_listener->decoder = m_decoder;
    attach(*m_channels, m_listener);
    m_decoder->setConnected(true);
}

// Detaches the listener first so that nothing is routed while the objects go, then deletes the
// decoder before the port and channels it refers to.
void tst_RequestDecoder::cleanup()
{
    attach(*m_channels, nullptr);
    delete m_decoder;
    delete m_port;
    delete m_listener;
    delete m_channels;
    delete m_folder;
}

void tst_RequestDecoder::anySplitGivesTheSameAnswers_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray content = FolderFixture::pattern(300);
    // The length after 'N' includes the two header bytes: 0x40 is 64, which leaves 62 for data.
    // The zero is appended as a QByteArray of its own because a plain literal would end at it.
    QByteArray load = openFrame(0, "GAME") + "S" + "R" + "N\x40" + "R" + "N" + QByteArray(1, '\0') + "C";
    // The size comes high byte first: 0x01 0x2c is 1 * 256 + 44 = 300. A full chunk carries 254
    // bytes (0xfe) under 'B', which leaves 46 (0x2e) for the one marked 'E'.
    QByteArray loadAnswer = QByteArray(">\x02\r") + QByteArray("S\x01\x2c", 3);
    loadAnswer += QByteArray("B\xfe") + content.left(254);
    loadAnswer += QByteArray("E\x2e") + content.mid(254); // 46 bytes left: fits a chunk of 62
    loadAnswer += QByteArray("E\x01") + QByteArray(1, '\0'); // past the end: one byte, still 'E'
    loadAnswer += QByteArray("E\x01") + QByteArray(1, '\0'); // "N 0" reads like 'R'
    loadAnswer += QByteArray("N\x04GAME");
    QTest::newRow("load") << load << loadAnswer;

    // 0x49 is 73, the code the first open answers with; sending it back after 'E' asks for its
    // text. The explicit length 2 keeps the zero byte of the second request in the array.
    QByteArray status = openFrame(15, "") + QByteArray("E\x49") + openFrame(15, "\r") + QByteArray("E\x00", 2);
    QByteArray statusAnswer = QByteArray(">\x49\r:73,VELDRIN DOS V0.2,00,00\r") + QByteArray(">\x00\r", 3)
                              + QByteArray(":00,OK,00,00\r");
    QTest::newRow("status") << status << statusAnswer;

    // Any byte may follow an 'E', negative ones too; none of these has a text.
    QByteArray strangeCodes = QByteArray("E\xff") + QByteArray("E\xc8") + QByteArray("E\x80") + QByteArray("E\x7f");
    // As signed chars the first three codes are -1, -56 and -128, the last is 127; each must give
    // the same fallback line.
    QTest::newRow("status codes without a text") << strangeCodes << QByteArray(":99,UNKNOWN ERROR,00,00\r").repeated(4);

    // Only the final 'C' is answered: the log lines and the open on channel 2 produce no response.
    QByteArray noise = QByteArray("!AFIRMWARE\r") + "DIAhello\r" + openFrame(2, "X") + "C";
    QTest::newRow("log lines, other channel, close") << noise << QByteArray("C\x08");
}

void tst_RequestDecoder::anySplitGivesTheSameAnswers()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(300));

    // Both ends are included, so the first and last rounds deliver an empty arrival along with the
    // whole stream. Each round starts from new objects, which is why the file is written again.
    for (int split = 0; split <= stream.size(); ++split) {
        cleanup();
        init();
        m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(300));
        const QByteArray answer = feed({stream.left(split), stream.mid(split)});
        QVERIFY2(answer == expected, qPrintable(QStringLiteral("split at %1").arg(split)));
        // Matching answers are not enough: bytes left here would be taken for the start of the
        // next request.
        QVERIFY2(m_decoder->receiveBuffer().isEmpty(), qPrintable(QStringLiteral("split at %1").arg(split)));
    }

    // And one byte at a time.
    cleanup();
    // The new port buffer makes the last comparison below cover this run alone.
    init();
    m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(300));
    QList<QByteArray> single;
    for (char c : stream)
        single.append(QByteArray(1, c));
    QCOMPARE(feed(single), expected);
    // Every response went to the port too.
    QCOMPARE(m_port->data(), expected);
}

void tst_RequestDecoder::twoRequestsInOneArrival()
{
    m_folder->write(QStringLiteral("F"), FolderFixture::pattern(600));
    feed({openFrame(0, "F")});
    // Drops the answer to the open, so that the count below is that of the two reads.
    m_listener->responses.clear();
    feed({"RR"});
    QCOMPARE(m_listener->responses.size(), 2);
    // mid(2) skips the letter and the length byte. The second read must go on at byte 254, not
    // start over.
    QCOMPARE(m_listener->responses.at(0).mid(2), FolderFixture::pattern(600).left(254));
    QCOMPARE(m_listener->responses.at(1).mid(2), FolderFixture::pattern(600).mid(254, 254));
}

void tst_RequestDecoder::incompleteWriteWaits()
{
    feed({openFrame(1, "OUT")});
    QCOMPARE(m_channels->openState(), Channels::FileWriting);
    // The length 0x0a counts the letter and itself, so 8 data bytes are due and only 4 are here.
    // The literal is split because "\x0aabcd" would be read as one long hex escape.
    feed({QByteArray("W\x0a" "abcd")});
    QCOMPARE(m_listener->totalWritten, 0u);
    // The frame waits whole, header included, and no part of its data is written early.
    QCOMPARE(m_decoder->receiveBuffer(), QByteArray("W\x0a" "abcd"));
    feed({QByteArray("efgh")});
    QCOMPARE(m_listener->totalWritten, 8u);
    QCOMPARE(feed({"C"}), QByteArray("n\x03OUT"));
    QCOMPARE(m_folder->read(QStringLiteral("OUT")), QByteArray("abcdefgh"));
}

// Lengths count the letter and the length byte, so 'W' needs at least 2, and 'O' at least 3
// because the channel follows. Smaller values cannot describe a frame; the rows with exactly 3 and
// 2 are the smallest that can.
void tst_RequestDecoder::malformedFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("O length 0") << QByteArray("O\x00", 2) << QByteArray();
    QTest::newRow("O length 1") << QByteArray("O\x01") << QByteArray();
    QTest::newRow("O length 2") << QByteArray("O\x02") << QByteArray();
    QTest::newRow("O length 3: empty name, status") << QByteArray("O\x03\x0f") << QByteArray(">\x49\r");
    QTest::newRow("W length 0") << QByteArray("W\x00", 2) << QByteArray();
    QTest::newRow("W length 1") << QByteArray("W\x01") << QByteArray();
    QTest::newRow("W length 2: no data") << QByteArray("W\x02") << QByteArray();
}

void tst_RequestDecoder::malformedFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answer);
    // Whatever the broken frame, the decoder consumes it and the next request is served.
    QCOMPARE(feed({frame}), answer);
    QVERIFY(m_decoder->receiveBuffer().isEmpty());
    QCOMPARE(feed({"C"}), QByteArray("C\x08"));
}

void tst_RequestDecoder::saveThroughFrames()
{
    const QByteArray data = FolderFixture::pattern(1000, 3);
    QList<QByteArray> arrivals{openFrame(1, "@0:SAVED")};
    // 253 data bytes and the two header bytes make 255, the most a length byte can hold. The 1000
    // bytes go out as three full frames and one of 241.
    for (int at = 0; at < data.size(); at += 253)
        arrivals.append(writeFrame(data.mid(at, 253)));
    arrivals.append("C");
    // Only the open and the close are answered, not the writes. The length 10 is needed because of
    // the zero byte after '>'.
    QCOMPARE(feed(arrivals), QByteArray(">\x00\rn\x05SAVED", 10));
    QCOMPARE(m_folder->read(QStringLiteral("SAVED")), data);
}

// '!' ties a key to a facility name; 'D' is followed by level, key and text. A level that is
// missing or unknown logs as I, and a key that is missing or not registered as GENERAL.
void tst_RequestDecoder::boardLogLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    QTest::newRow("registered facility") << QByteArray("!ASERIAL\rDEAbroken\r") << "E R:SERIAL|broken";
    QTest::newRow("lower-case level") << QByteArray("!ASERIAL\rDsAdone\r") << "S R:SERIAL|done";
    QTest::newRow("warning") << QByteArray("DWxw\r") << "W R:GENERAL|w";
    QTest::newRow("unknown level is info") << QByteArray("DQxq\r") << "I R:GENERAL|q";
    QTest::newRow("re-registered key") << QByteArray("!AONE\r!ATWO\rDIAx\r") << "I R:TWO|x";
    QTest::newRow("D alone") << QByteArray("D\r") << "I R:GENERAL|";
    QTest::newRow("D with level only") << QByteArray("DE\r") << "E R:GENERAL|";
    QTest::newRow("! alone") << QByteArray("!\r") << "I R:GENERAL|";
}

void tst_RequestDecoder::boardLogLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    LogCapture log;
    // Log lines are for the log only; the board gets no response to them.
    QCOMPARE(feed({bytes}), QByteArray());
    QVERIFY2(log.contains(logged), qPrintable(log.lines.join(QLatin1Char('\n'))));
    QVERIFY(m_decoder->receiveBuffer().isEmpty());
}

void tst_RequestDecoder::debugLineWaitsForCarriageReturn()
{
    LogCapture log;
    feed({"DIAhalf"});
    // The first half must not show up as a line of its own.
    QVERIFY(!log.containsPrefix(QStringLiteral("I R:")));
    feed({" a line\r"});
    QVERIFY(log.contains(QStringLiteral("I R:GENERAL|half a line")));
}

void tst_RequestDecoder::overlongTextLineDoesNotStall()
{
    LogCapture log;
    // No carriage return ever comes, so the decoder has to give up waiting once the line passes
    // its limit.
    feed({QByteArray("DIA") + QByteArray(RequestDecoder::maxTextLine + 100, 'x')});
    // Checks just the beginning, which leaves open how much of the text goes into one log line.
    QVERIFY(log.containsPrefix(QStringLiteral("I R:GENERAL|xxx")));
    QVERIFY(m_decoder->receiveBuffer().size() < RequestDecoder::maxTextLine);
}

void tst_RequestDecoder::notConnectedDecodesNothingAndStaysBounded()
{
    m_decoder->setConnected(false);
    QCOMPARE(feed({openFrame(15, "")}), QByteArray());
    // 100000 bytes in all, each of them a read request if the decoder were connected.
    for (int i = 0; i < 100; ++i)
        feed({QByteArray(1000, 'R')});
    QCOMPARE(m_listener->responses.size(), 0);
    QCOMPARE(m_decoder->receiveBuffer().size(), RequestDecoder::maxPendingBytes);
}

void tst_RequestDecoder::handshakeBufferKeepsNewestBytes()
{
    feed({QByteArray(5000, 'x') + "connect"});
    // 5007 bytes went in, so the oldest must have been dropped for "connect" to be at the end. The
    // decoder is connected here, so this buffer fills in that state as well.
    QCOMPARE(m_decoder->handshakeBuffer().size(), RequestDecoder::maxHandshakeBytes);
    QVERIFY(m_decoder->handshakeBuffer().endsWith("connect"));
}

void tst_RequestDecoder::simulationTakesTheResponses()
{
    QByteArray simulated;
    // The function refers to a local variable, so no response may be routed to it after this test
    // returns.
    m_decoder->setSimulatedDevice([&simulated](const QByteArray& bytes) { simulated.append(bytes); });
    m_decoder->setSimulationState(3);
    feed({openFrame(15, "")});
    QCOMPARE(simulated, QByteArray(">\x49\r"));
    // The simulated device replaces the port for responses; they do not go to both.
    QCOMPARE(m_port->data(), QByteArray());
    // Direct writes (the handshake replies) reach the port whatever the simulation does.
    m_decoder->writeDirect("OK");
    QCOMPARE(m_port->data(), QByteArray("OK"));
}

void tst_RequestDecoder::closedPortDropsResponses()
{
    m_port->close();
    feed({openFrame(15, "")});
    QCOMPARE(m_listener->responses.size(), 1); // produced, but nowhere to go
    // QBuffer keeps its bytes after close(), so an empty array shows that nothing was written.
    QCOMPARE(m_port->data(), QByteArray());
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below belongs to it: the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_RequestDecoder)
#include "tst_requestdecoder.moc"
