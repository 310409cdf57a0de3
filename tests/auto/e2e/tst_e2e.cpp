// End-to-end test: starts the veldrin program offscreen with its settings naming a pseudo-terminal, and plays
// the board over the terminal's other end: handshake, LOAD of a host file, LOAD"$", SAVE and a status read.
#include "ptypair.h"
#include "veldrinprocess.h"
#include "wireframes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using WireFrames::connectString;
using WireFrames::openFrame;
using WireFrames::writeFrame;

constexpr int answerTimeoutMs = 5000;
// Generous for sanitizer builds; the figure that matters is printed.
constexpr int startupTimeoutMs = 20000;

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + seed + i / 256) & 0xFF);
    return bytes;
}

// Complete-frame tests for PtyPair::readUntil: the length of the frame at the start, or -1.
int readChunkLength(const QByteArray& b)
{
    if (b.size() < 2)
        return -1;
    const int total = 2 + static_cast<unsigned char>(b.at(1));
    return b.size() >= total ? total : -1;
}

int listingRecordLength(const QByteArray& b)
{
    if (b.isEmpty())
        return -1;
    if (b.at(0) == 'l')
        return 1;
    if (b.size() < 2)
        return -1;
    const int total = 2 + static_cast<unsigned char>(b.at(1));
    return b.size() >= total ? total : -1;
}

int closeResponseLength(const QByteArray& b)
{
    if (b.size() < 2)
        return -1;
    if (b.at(0) == 'C')
        return 2;
    const int total = 2 + static_cast<unsigned char>(b.at(1));
    return b.size() >= total ? total : -1;
}

} // namespace

class tst_E2E : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void servesABoard_data();
    void servesABoard();

private:
    void writeSettings(const QString& portName, bool firstStart);
    bool startProgram();
    // The accept reply, checked field by field against the defaults and the local clock.
    void verifyAcceptReply(const QByteArray& reply);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<PtyPair> m_board;
    std::unique_ptr<QProcess> m_program;
    QString m_images;
};

void tst_E2E::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_images = m_root->filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(m_images));
    m_board = std::make_unique<PtyPair>();
    QVERIFY2(m_board->isValid(), "no pseudo-terminal");
}

void tst_E2E::cleanup()
{
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->terminate();
        if (!m_program->waitForFinished(3000)) {
            m_program->kill();
            m_program->waitForFinished(3000);
        }
    }
    m_program.reset();
    m_board.reset();
    m_root.reset();
}

void tst_E2E::writeSettings(const QString& portName, bool firstStart)
{
    QSettings store(m_root->filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")), QSettings::IniFormat);
    store.setValue(QStringLiteral("portName"), portName);
    store.setValue(QStringLiteral("baudRate"), QStringLiteral("115200"));
    store.setValue(QStringLiteral("imageDirectory"), m_images);
    // A first start opens the modal About window; the board is served all the same.
    if (!firstStart)
        store.setValue(QStringLiteral("lastProgramVersion"), QStringLiteral(VELDRIN_VERSION));
    store.sync();
    QCOMPARE(store.status(), QSettings::NoError);
}

bool tst_E2E::startProgram()
{
    // Tied to this test: one that ctest kills for its time must not leave the program retrying its port, a
    // terminal whose number the next test is given.
    m_program = std::make_unique<TiedProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root->path());
    m_program->setProcessEnvironment(env);
    m_program->setWorkingDirectory(m_root->path());
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program->setStandardOutputFile(QProcess::nullDevice());
    m_program->start(QStringLiteral(VELDRIN_BINARY), QStringList());
    return m_program->waitForStarted(5000);
}

void tst_E2E::verifyAcceptReply(const QByteArray& reply)
{
    QVERIFY2(reply.startsWith("OK>"), reply.constData());
    QVERIFY(reply.endsWith('\r'));
    const QList<QByteArray> fields = reply.mid(3, reply.size() - 4).split('|');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields.at(0), QByteArray("8")); // device number
    QCOMPARE(fields.at(1), QByteArray("5")); // ATN
    QCOMPARE(fields.at(2), QByteArray("4")); // CLOCK
    QCOMPARE(fields.at(3), QByteArray("3")); // DATA
    QCOMPARE(fields.at(4), QByteArray("7")); // RESET
    QCOMPARE(fields.at(5), QByteArray("2")); // SRQ IN
    const QRegularExpression clockForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.\\d{2}:\\d{2}:\\d{2}$"));
    QVERIFY2(clockForm.match(QString::fromLatin1(fields.at(6))).hasMatch(), fields.at(6).constData());
    const QDateTime sent = QDateTime::fromString(QString::fromLatin1(fields.at(6)), QStringLiteral("yyyy-MM-dd.hh:mm:ss"));
    QVERIFY(sent.isValid());
    QVERIFY2(qAbs(sent.secsTo(QDateTime::currentDateTime())) <= 5, "the reply does not carry the local time");
}

void tst_E2E::servesABoard_data()
{
    QTest::addColumn<bool>("firstStart");
    QTest::newRow("version stored") << false;
    QTest::newRow("first start, About window open") << true;
}

void tst_E2E::servesABoard()
{
    QFETCH(bool, firstStart);
    const QByteArray game = pattern(600, 1); // three chunks of 254, 254 and 92 bytes
    {
        QFile file(QDir(m_images).filePath(QStringLiteral("GAME.PRG")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(game);
    }
    writeSettings(m_board->slavePath(), firstStart);

    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(startProgram());

    // The handshake goes out at once. The terminal keeps it until the program opens its end; should the
    // program drop what was waiting, the string is sent again until the program answers.
    QByteArray reply;
    qint64 answeredAfter = -1;
    int sent = 0;
    while (sinceStart.elapsed() < startupTimeoutMs && m_program->state() == QProcess::Running) {
        QVERIFY(m_board->write(connectString("2")));
        ++sent;
        reply = m_board->readLine(500);
        if (!reply.isEmpty()) {
            answeredAfter = sinceStart.elapsed();
            break;
        }
    }
    QVERIFY2(answeredAfter >= 0, "the program never answered the handshake");
    qInfo("start-up to the accept reply: %lld ms (connection string sent %d time(s))", answeredAfter, sent);
    verifyAcceptReply(reply);
    // A string sent twice is answered twice (the second as a reconnection); collect those answers.
    const QByteArray extra = m_board->readAvailable(300);
    for (const QByteArray& line : extra.split('\r')) {
        if (!line.isEmpty())
            QVERIFY2(line.startsWith("OK>"), line.constData());
    }

    // A board of another protocol version is refused; the connection stands.
    QVERIFY(m_board->write(connectString("3")));
    QCOMPARE(m_board->readLine(answerTimeoutMs), QByteArray("NOK>\r"));

    // LOAD"GAME.PRG",8: open, size, chunks until the end mark, close.
    QVERIFY(m_board->write(openFrame(0, "GAME.PRG")));
    QCOMPARE(m_board->readExactly(3, answerTimeoutMs), QByteArray(">\x02\r", 3));
    QVERIFY(m_board->write("S"));
    QCOMPARE(m_board->readExactly(3, answerTimeoutMs), QByteArray("S\x02\x58", 3));
    QByteArray loaded;
    bool ended = false;
    for (int chunk = 0; chunk < 10 && !ended; ++chunk) {
        QVERIFY(m_board->write("R"));
        const QByteArray answer = m_board->readUntil(readChunkLength, answerTimeoutMs);
        QVERIFY2(!answer.isEmpty(), "no read chunk");
        QVERIFY(answer.at(0) == 'B' || answer.at(0) == 'E');
        ended = answer.at(0) == 'E';
        loaded += answer.mid(2);
    }
    QVERIFY(ended);
    QCOMPARE(loaded.size(), game.size());
    QCOMPARE(loaded, game);
    QVERIFY(m_board->write("C"));
    QCOMPARE(m_board->readUntil(closeResponseLength, answerTimeoutMs), QByteArray("N\x08GAME.PRG"));

    // LOAD"$",8: a listing fetched line by line, then the end mark.
    QVERIFY(m_board->write(openFrame(0, "$")));
    QCOMPARE(m_board->readExactly(3, answerTimeoutMs), QByteArray(">\x03\r", 3));
    QList<QByteArray> lines;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(m_board->write("L"));
        const QByteArray record = m_board->readUntil(listingRecordLength, answerTimeoutMs);
        QVERIFY2(!record.isEmpty(), "no listing record");
        if (record == "l")
            break;
        QCOMPARE(record.at(0), 'L');
        lines << record;
    }
    QVERIFY2(lines.size() >= 2, "the listing has no header and no entry");
    QVERIFY2(lines.first().contains("IMAGES"), lines.first().constData()); // the folder's name in the header
    bool listed = false;
    for (const QByteArray& record : lines.mid(1)) {
        if (record.contains("\"GAME.PRG\"")) {
            listed = true;
            QCOMPARE(record.mid(2, 2), QByteArray("\x03\x00", 2)); // 600 bytes: 3 blocks of 254
            QVERIFY(record.endsWith(" PRG  "));
        }
    }
    QVERIFY2(listed, "GAME.PRG is missing from the listing");
    QVERIFY(m_board->write("C"));
    QCOMPARE(m_board->readUntil(closeResponseLength, answerTimeoutMs), QByteArray("C\x08"));

    // SAVE"SAVED",8: open for writing, data frames, close; then the file is on disk.
    const QByteArray saved = pattern(700, 5);
    QVERIFY(m_board->write(openFrame(1, "SAVED")));
    QCOMPARE(m_board->readExactly(3, answerTimeoutMs), QByteArray(">\x00\r", 3));
    for (int at = 0; at < saved.size(); at += 253)
        QVERIFY(m_board->write(writeFrame(saved.mid(at, 253))));
    QVERIFY(m_board->write("C"));
    QCOMPARE(m_board->readUntil(closeResponseLength, answerTimeoutMs), QByteArray("n\x05SAVED"));
    {
        QFile file(QDir(m_images).filePath(QStringLiteral("SAVED")));
        QVERIFY2(file.open(QIODevice::ReadOnly), "the saved file is not in the image folder");
        QCOMPARE(file.readAll(), saved);
    }

    // Status read: the code on a status open, then its text.
    QVERIFY(m_board->write(openFrame(15, QByteArray())));
    QCOMPARE(m_board->readExactly(3, answerTimeoutMs), QByteArray(">\x00\r", 3));
    QVERIFY(m_board->write(QByteArray("E\x00", 2)));
    QCOMPARE(m_board->readLine(answerTimeoutMs), QByteArray(":00,OK,00,00\r"));

    QCOMPARE(m_program->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_E2E)
#include "tst_e2e.moc"
