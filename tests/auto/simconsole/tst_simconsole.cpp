// Tests of the simulation console: commands typed into the real window and played through the simulated device
// against the request hub, while a board on a pseudo-terminal hears nothing. (The screen editor's own keys
// are tested with the screen, in tests/auto/cbmscreen.)
#include "folderfixture.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "ptypair.h"
#include "cbmscreen.h"
#include "elidinglabel.h"
#include "recordinglistener.h"
#include "settingsstore.h"

#include "iec/appsettings.h"
#include "iec/basichabits.h"
#include "iec/boardlink.h"

#include <QAction>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

namespace {
constexpr int idleTimeoutMs = 5000;
const QByteArray connectRequest = QByteArrayLiteral("connect_arduino:2\r");

// Handed to the board's read calls as their callback. Window and serial port live in this thread,
// so while a test waits for bytes on the pseudo-terminal, the request can be handled and answered
// only if events are processed in between.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// A BASIC V2 program as a C64 saves it: 10 PRINT"HELLO" / 20 GOTO 10 / 30 REM "GOTO" TO (a keyword's
// letters in quotes, its token outside them).
const QByteArray basicProgram = QByteArray::fromHex("0108"
                                                    "0f080a00992248454c4c4f2200"
                                                    "170814008920313000"
                                                    "25081e008f2022474f544f2220a400"
                                                    "0000");

// True when the texts occur in this order.
bool inOrder(const QString& text, const QStringList& parts)
{
    // The search start moves past each match, so parts can neither overlap nor match backwards.
    // Other text may stand between them, and one missing part fails the whole check.
    int from = 0;
    for (const QString& part : parts) {
        const int at = text.indexOf(part, from);
        if (at < 0)
            return false;
        from = at + part.size();
    }
    return true;
}
} // namespace

class tst_SimConsole : public QObject
{
    Q_OBJECT

public:
    // Names typed on the screen reach the host folder in the local 8-bit encoding; a UTF-8 locale makes
    // two-byte letters in names testable whatever locale the run was started in.
    static void initMain() { qputenv("LC_ALL", "C.UTF-8"); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Commands typed into the window.
    void statusRead();
    void directoryListing();
    void load_data();
    void load();
    void loadOfAMissingName();
    void syntaxErrors_data();
    void syntaxErrors();
    void save_data();
    void save();
    void saveWithoutASimulationFile();
    void saveRefusedWhileWriteProtected();
    void loadThenSaveBack();
    void dosCommands_data();
    void dosCommands();
    void nameLengthCountsBytes_data();
    void nameLengthCountsBytes();
    void commandWhileRunningIsIgnored();

    // The Commodore's own commands.
    void basicTranslation_data();
    void basicTranslation();
    void loadDirectoryThenList();
    void dialogue_data();
    void dialogue();
    void basicLoadSaveAndOpen();
    void driveLightAndWriteProtection();
    void statusRowShowsTheDriveAsAnEmulatorDoes();

    // A board on the serial port.
    void simulatedBytesStayApart();
    void boardHearsNothingOfASimulation();
    void unansweredRequestEndsTheSimulation();
    void hintGoesOnceABoardConnects();

    void traceIsBounded();

private:
    // The default port name is a device path that does not exist, so tests that do not pass a
    // pseudo-terminal run without a board.
    void makeWindow(const QString& portName = QStringLiteral("/nonexistent/tty"));
    // Looked up by object name on each call, so it needs the window from makeWindow(); before that
    // m_window is null.
    CbmScreen* screen() const { return m_window->findChild<CbmScreen*>(QStringLiteral("imageDirList")); }
    QString screenText() const { return screen()->grid().logicalLines().join(QLatin1Char('\n')); }
    // Types the line on a fresh screen line, presses RETURN and waits until the simulation is over.
    bool typeCommand(const QString& line);
    // False means that the simulation was still running when the time was up.
    bool waitIdle() const;
    // What the screen shows after the last line that holds the typed command.
    QString outputOf(const QString& command) const;
    // What the simulated device heard, one entry per transmission, in order. Empty when nothing
    // was sent.
    QStringList traceLines() const;
    bool connectBoard(PtyPair& board);

    // The raw pointers are owned here: created in init() or makeWindow() and deleted in cleanup().
    SettingsStore* m_store = nullptr;
    FolderFixture* m_folder = nullptr;
    // Optional, so that the capture can begin in init() and end in cleanup() for each test,
    // instead of lasting as long as the test object.
    std::optional<LogCapture> m_log;
    // Stays null in tests that work without a window, such as basicTranslation(); deleting null in
    // cleanup() is harmless.
    MainWindow* m_window = nullptr;
};

void tst_SimConsole::initTestCase()
{
    // Qt needs this explicit call when the resources are linked in from a static library, where
    // their automatic registration can be dropped by the linker.
    Q_INIT_RESOURCE(resources);
}

void tst_SimConsole::init()
{
    m_store = new SettingsStore;
    m_folder = new FolderFixture;
    // The settings are stored before any window exists, so that a window finds them from its
    // construction on. The filter "*" lets files without an extension, such as GAME, take part.
    m_store->set(QStringLiteral("imageDirectory"), m_folder->path());
    m_store->set(QStringLiteral("imageFilters"), QStringLiteral("*"));
    m_log.emplace();
}

void tst_SimConsole::cleanup()
{
    // The console's files are the program's own: nothing of them shows in the served folder.
    for (const QString& name : {QStringLiteral("simulated.prg"), QStringLiteral("received.txt")})
        QVERIFY2(!QFileInfo::exists(m_folder->filePath(name)), qPrintable(name));
    QVERIFY(!SimulationConsole::traceFilePath().startsWith(m_folder->path()));
    delete m_window;
    m_window = nullptr;
    m_log.reset();
    delete m_folder;
    delete m_store;
}

void tst_SimConsole::makeWindow(const QString& portName)
{
    // The port name has to be in the store before the constructor runs.
    m_store->set(QStringLiteral("portName"), portName);
    m_window = new MainWindow;
    // Qt reports a child widget as visible only while its window is shown, which
    // driveLightAndWriteProtection() depends on.
    m_window->show();
}

bool tst_SimConsole::waitIdle() const
{
    // qWaitFor() runs the event loop between its checks, which lets the simulation go on. A
    // command that is already finished returns at once.
    return QTest::qWaitFor([this] { return m_window->drive().link().simulationState() == SimulationConsole::SimIdle; },
                           idleTimeoutMs);
}

bool tst_SimConsole::typeCommand(const QString& line)
{
    CbmScreen* view = screen();
    // A line that still holds text would mix with the typed command, for example when a previous
    // command ended without printing anything.
    if (!view->grid().logicalLineText().isEmpty())
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClicks(view, line);
    // RETURN hands the line to the window just as a user would, so the screen's own conversions,
    // such as lower to upper case, are part of what is tested.
    QTest::keyClick(view, Qt::Key_Return);
    return waitIdle();
}

QString tst_SimConsole::outputOf(const QString& command) const
{
    // PETSCII's ← and ↑ are the codes of _ and ^: the typed line shows as it was given.
    const QString text = screenText();
    const int at = text.lastIndexOf(command + QLatin1Char('\n'));
    return at < 0 ? QString() : text.mid(at + command.size() + 1);
}

QStringList tst_SimConsole::traceLines() const
{
    const QByteArray trace = readFile(SimulationConsole::traceFilePath());
    QStringList lines = QString::fromLatin1(trace).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool tst_SimConsole::connectBoard(PtyPair& board)
{
    if (!board.write(connectRequest))
        return false;
    // Both sides must agree: the board has received the greeting and the link counts itself as
    // connected. The reply is read first, because pumping events during that read is what lets the
    // window handle the request.
    return board.readLine(3000, pump).startsWith("OK>") && m_window->drive().link().isConnected();
}

// ---- Commands typed into the window ---------------------------------------------------------------------

void tst_SimConsole::statusRead()
{
    makeWindow();
    QVERIFY(typeCommand(QStringLiteral("@")));
    QVERIFY2(inOrder(outputOf(QStringLiteral("@")), {QStringLiteral("73,VELDRIN DOS V0.2,00,00"),
                                                     QStringLiteral("READY.")}),
             qPrintable(screenText()));

    // Reading the status cleared it.
    QVERIFY(typeCommand(QStringLiteral("@")));
    QVERIFY2(inOrder(outputOf(QStringLiteral("@")), {QStringLiteral("00,OK,00,00"), QStringLiteral("READY.")}),
             qPrintable(screenText()));

    QCOMPARE(traceLines(),
             QStringList({QStringLiteral("W#3:3e 49 0d >I."),
                          QStringLiteral("W#27:3a 37 33 2c 56 45 4c 44 52 49 4e 20 44 4f 53 20 56 30 2e 32 2c 30 30 "
                                         "2c 30 30 0d :73,VELDRIN DOS V0.2,00,00."),
                          QStringLiteral("W#3:3e 00 0d >.."),
                          QStringLiteral("W#13:3a 30 30 2c 4f 4b 2c 30 30 2c 30 30 0d :00,OK,00,00.")}));
}

void tst_SimConsole::directoryListing()
{
    m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(3000));
    m_folder->write(QStringLiteral("NOTES"), QByteArrayLiteral("short"));
    writeFile(SimulationConsole::programFilePath(), QByteArrayLiteral("KEEP"));
    makeWindow();

    QVERIFY(typeCommand(QStringLiteral("@$")));
    const QString output = outputOf(QStringLiteral("@$"));
    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 4, qPrintable(output));
    QVERIFY2(lines.first().startsWith(QStringLiteral("0 ")), qPrintable(output)); // the header
    QCOMPARE(lines.last(), QStringLiteral("READY."));
    const QStringList game = lines.filter(QStringLiteral("\"GAME\""));
    QCOMPARE(game.size(), 1);
    // 3000 bytes are 12 blocks of 254.
    QVERIFY2(game.first().startsWith(QStringLiteral("12 ")) && game.first().trimmed().endsWith(QStringLiteral("PRG")),
             qPrintable(game.first()));
    QCOMPARE(lines.filter(QStringLiteral("\"NOTES\"")).size(), 1);
    // One screen line per listing line: the header, the two files, BLOCKS FREE., READY., with no empty line between (and
    // nothing of the console's own files).
    QStringList shown = output.split(QLatin1Char('\n'));
    while (!shown.isEmpty() && shown.last().isEmpty())
        shown.removeLast();
    QCOMPARE(shown, lines);
    QCOMPARE(lines.size(), 5);
    // A listing keeps nothing: the simulation file is left alone.
    QCOMPARE(readFile(SimulationConsole::programFilePath()), QByteArrayLiteral("KEEP"));
}

void tst_SimConsole::load_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("staleSize"); // what simulated.prg held before

    // The sizes lie around the chunk limit of 62 bytes: 62 must travel as one chunk and 63 as two.
    // The last row starts with 3000 old bytes; if the file were not cut, 2990 of them would remain
    // behind the 10 new ones.
    QTest::newRow("percent, one byte") << "%GAME" << 1 << 0;
    QTest::newRow("slash, one chunk exactly") << "/GAME" << 62 << 0;
    QTest::newRow("one byte past a chunk") << "%GAME" << 63 << 0;
    QTest::newRow("many chunks") << "%GAME" << 5000 << 0;
    QTest::newRow("typed in lower case") << "%game" << 700 << 0;
    QTest::newRow("longer stale data is replaced") << "%GAME" << 10 << 3000;
}

void tst_SimConsole::load()
{
    QFETCH(QString, command);
    QFETCH(int, size);
    QFETCH(int, staleSize);

    const QByteArray content = FolderFixture::pattern(size, 3);
    m_folder->write(QStringLiteral("GAME"), content);
    if (staleSize > 0)
        writeFile(SimulationConsole::programFilePath(), FolderFixture::pattern(staleSize, 9));
    makeWindow();

    QVERIFY(typeCommand(command));
    QCOMPARE(readFile(SimulationConsole::programFilePath()), content);
    QVERIFY2(m_log->lines.contains(QStringLiteral("S SIM|Got close response of file: GAME, last operation was: LOAD")),
             qPrintable(m_log->lines.join(QLatin1Char('\n'))));
    const QStringList trace = traceLines();
    QCOMPARE(trace.first(), QStringLiteral("W#3:3e 02 0d >.."));
    QCOMPARE(trace.last(), QStringLiteral("W#6:4e 04 47 41 4d 45 N.GAME"));
    // One line per chunk of at most 62 bytes, between the open and the close response.
    QCOMPARE(trace.size(), 2 + (size + 61) / 62);
}

void tst_SimConsole::loadOfAMissingName()
{
    writeFile(SimulationConsole::programFilePath(), QByteArrayLiteral("OLD"));
    makeWindow();

    QVERIFY(typeCommand(QStringLiteral("%NOPE")));
    QVERIFY2(inOrder(outputOf(QStringLiteral("%NOPE")), {QStringLiteral("?FILE NOT FOUND"), QStringLiteral("READY.")}),
             qPrintable(screenText()));
    QCOMPARE(traceLines(), QStringList({QStringLiteral("W#3:3e 00 0d >..")}));
    // A failed load keeps what was loaded before, as the machine keeps its memory.
    QCOMPARE(readFile(SimulationConsole::programFilePath()), QByteArrayLiteral("OLD"));
}

void tst_SimConsole::syntaxErrors_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("percent alone") << "%";
    QTest::newRow("slash alone") << "/";
    QTest::newRow("unknown prefix") << "X";
    // A keyword without a quoted name is not translated into a short command and ends like any
    // unknown prefix.
    QTest::newRow("basic keyword") << "LOAD";
}

void tst_SimConsole::syntaxErrors()
{
    QFETCH(QString, command);
    makeWindow();

    QVERIFY(typeCommand(command));
    QVERIFY2(inOrder(outputOf(command), {QStringLiteral("?SYNTAX ERROR"), QStringLiteral("READY.")}),
             qPrintable(screenText()));
    QVERIFY2(!QFileInfo::exists(SimulationConsole::traceFilePath()), "a request was sent");
    QVERIFY2(!QFileInfo::exists(SimulationConsole::programFilePath()), "the simulation file was opened");
}

void tst_SimConsole::save_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("existing"); // a host file of that name before the save

    // A write frame carries up to 253 data bytes: 254 bytes need a second frame with a single
    // byte, and 506 fill two frames exactly. These are the sizes where a lost or an extra last
    // frame would show.
    QTest::newRow("empty file") << "_SAVED" << "SAVED" << 0 << QByteArray();
    QTest::newRow("one byte") << "_SAVED" << "SAVED" << 1 << QByteArray();
    QTest::newRow("one full frame") << "_SAVED" << "SAVED" << 253 << QByteArray();
    QTest::newRow("one byte past a frame") << "_SAVED" << "SAVED" << 254 << QByteArray();
    QTest::newRow("two full frames") << "_SAVED" << "SAVED" << 506 << QByteArray();
    QTest::newRow("longer file") << "_SAVED" << "SAVED" << 3000 << QByteArray();
    // The "@" before the name asks for replacement and is not part of the host name. After the
    // save, 100 bytes must remain of a file that had 900.
    QTest::newRow("replace a longer file") << "_@OLD" << "OLD" << 100 << FolderFixture::pattern(900, 5);
}

void tst_SimConsole::save()
{
    QFETCH(QString, command);
    QFETCH(QString, hostName);
    QFETCH(int, size);
    QFETCH(QByteArray, existing);

    const QByteArray content = FolderFixture::pattern(size, 1);
    writeFile(SimulationConsole::programFilePath(), content);
    if (!existing.isNull())
        m_folder->write(hostName, existing);
    makeWindow();

    QVERIFY(typeCommand(command));
    QCOMPARE(m_folder->read(hostName), content);
    QVERIFY2(m_log->lines.contains(
                 QStringLiteral("S SIM|Got close response of file: %1, last operation was: SAVE").arg(hostName)),
             qPrintable(m_log->lines.join(QLatin1Char('\n'))));
    // Write frames are answered by nothing: the open and the close response are all the device heard.
    const QStringList trace = traceLines();
    QCOMPARE(trace.size(), 2);
    QCOMPARE(trace.first(), QStringLiteral("W#3:3e 00 0d >.."));
    QVERIFY2(trace.last().startsWith(QStringLiteral("W#%1:6e ").arg(hostName.size() + 2)), qPrintable(trace.last()));
}

void tst_SimConsole::saveWithoutASimulationFile()
{
    makeWindow();
    QVERIFY(typeCommand(QStringLiteral("_GONE")));
    QCOMPARE(outputOf(QStringLiteral("_GONE")), QString());
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("GONE"))));
    QVERIFY2(!QFileInfo::exists(SimulationConsole::traceFilePath()), "a request was sent");
}

void tst_SimConsole::saveRefusedWhileWriteProtected()
{
    writeFile(SimulationConsole::programFilePath(), QByteArrayLiteral("DATA"));
    makeWindow();
    auto* protect = m_window->findChild<QAction*>(QStringLiteral("actionDisk_Write_Protected"));
    QVERIFY(protect);
    protect->setChecked(true);

    QVERIFY(typeCommand(QStringLiteral("_PROT")));
    QVERIFY2(inOrder(outputOf(QStringLiteral("_PROT")), {QStringLiteral("?SAVING ERROR."), QStringLiteral("READY.")}),
             qPrintable(screenText()));
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("PROT"))));

    // The refused save let go of everything: the next one goes through.
    protect->setChecked(false);
    QVERIFY(typeCommand(QStringLiteral("_PROT")));
    QCOMPARE(m_folder->read(QStringLiteral("PROT")), QByteArrayLiteral("DATA"));
}

void tst_SimConsole::loadThenSaveBack()
{
    // 777 bytes divide evenly in neither direction: the load takes 13 chunks, the last with 33
    // bytes, and the save takes 4 frames, the last with 18. The two commands share nothing but the
    // simulation file.
    const QByteArray content = FolderFixture::pattern(777, 4);
    m_folder->write(QStringLiteral("GAME"), content);
    makeWindow();

    QVERIFY(typeCommand(QStringLiteral("%GAME")));
    QVERIFY(typeCommand(QStringLiteral("_COPY")));
    QCOMPARE(m_folder->read(QStringLiteral("COPY")), content);
    QCOMPARE(m_folder->read(QStringLiteral("GAME")), content);
}

void tst_SimConsole::dosCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("status");       // read back with "@" afterwards
    QTest::addColumn<QByteArray>("registers"); // the first register area at $1800 afterwards

    // The test data goes to $17F0: 16 bytes fall into the gap, the next 16 into the registers.
    QTest::newRow("memory-write test") << "@M-W" << "00,OK,00,00" << QByteArrayLiteral("0123456789ABCDEF");
    QTest::newRow("unknown command") << "@XYZZY" << "39,SYNTAX ERROR,00,00" << QByteArray(16, '\0');
}

void tst_SimConsole::dosCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, status);
    QFETCH(QByteArray, registers);
    makeWindow();

    QVERIFY(typeCommand(command));
    // A command is answered by nothing; its result waits in the status.
    QVERIFY2(!QFileInfo::exists(SimulationConsole::traceFilePath()), "a command got an answer");
    QCOMPARE(outputOf(command), QString());
    QByteArray memory;
    m_window->drive().channels().readDriveMemory(0x1800, 16, memory);
    QCOMPARE(memory, registers);

    QVERIFY(typeCommand(QStringLiteral("@")));
    QVERIFY2(outputOf(QStringLiteral("@")).contains(status), qPrintable(screenText()));
}

void tst_SimConsole::nameLengthCountsBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // on the screen; empty: the load went through

    const QString twoByteLetter = QString::fromUtf8("Ä");
    QTest::newRow("two-byte letters") << QString::fromUtf8("ÄÖ") << QString();
    // 126 letters of two bytes make 252 bytes, the longest name that is still sent. One "A" more
    // makes 253 bytes although the name has just 127 characters, so a limit that counted
    // characters would let it pass.
    QTest::newRow("252 bytes just fit") << twoByteLetter.repeated(126) << "?FILE NOT FOUND";
    QTest::newRow("253 bytes of two-byte letters") << twoByteLetter.repeated(126) + QLatin1Char('A')
                                                   << "?STRING TOO LONG ERROR";
    QTest::newRow("253 ascii letters") << QString(253, QLatin1Char('A')) << "?STRING TOO LONG ERROR";
}

void tst_SimConsole::nameLengthCountsBytes()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    QVERIFY2(QString::fromLocal8Bit("\xc3\x84") == QString::fromUtf8("Ä"), "the local 8-bit encoding is not UTF-8");
    const QByteArray content = QByteArrayLiteral("two-byte name");
    m_folder->write(QString::fromUtf8("ÄÖ"), content);
    makeWindow();

    m_window->screenPane().onCommandIssued(QLatin1Char('%') + name);
    const bool idle = waitIdle();
    const QString text = screenText();
    const QByteArray loaded = readFile(SimulationConsole::programFilePath());
    const bool traced = QFileInfo::exists(SimulationConsole::traceFilePath());

    QVERIFY(idle);
    if (shown.isEmpty()) {
        QCOMPARE(loaded, content);
    } else {
        QVERIFY2(inOrder(text, {shown, QStringLiteral("READY.")}), qPrintable(text));
        // A name too long for one frame sends nothing at all.
        QCOMPARE(traced, shown == QLatin1String("?FILE NOT FOUND"));
    }
}

void tst_SimConsole::commandWhileRunningIsIgnored()
{
    const QByteArray content = FolderFixture::pattern(3000, 2);
    m_folder->write(QStringLiteral("BIG"), content);
    makeWindow();

    m_window->screenPane().onCommandIssued(QStringLiteral("%BIG"));
    QCOMPARE(m_window->drive().link().simulationState(), int(SimulationConsole::SimLoadData));
    m_window->screenPane().onCommandIssued(QStringLiteral("@"));
    QVERIFY(waitIdle());

    QCOMPARE(readFile(SimulationConsole::programFilePath()), content);
    QVERIFY(m_log->lines.contains(QStringLiteral("W SIM|A simulation is still running, command ignored: @")));
    QVERIFY2(traceLines().filter(QStringLiteral("VELDRIN DOS")).isEmpty(), "the status was read in between");

    // The ignored command can be issued once the load is through.
    QVERIFY(typeCommand(QStringLiteral("@")));
    QVERIFY2(outputOf(QStringLiteral("@")).contains(QStringLiteral("00,OK,00,00")), qPrintable(screenText()));
}

// ---- A board on the serial port -------------------------------------------------------------------------

void tst_SimConsole::simulatedBytesStayApart()
{
    Channels channels;
    RecordingListener listener;
    attach(channels, &listener);
    AppSettings settings;
    BoardLink link(channels, settings);
    const QByteArray statusOpen("O\x03\x0f", 3);

    // Simulated requests are decoded without a board, and cannot connect one.
    link.decodeSimulated(statusOpen);
    QCOMPARE(listener.take(), QByteArray(">\x49\r", 3));
    link.decodeSimulated(connectRequest);
    QVERIFY(!link.isConnected());
    QCOMPARE(link.handshakeBuffer(), QByteArray());
    QCOMPARE(listener.take(), QByteArray());

    // A board's half frame is neither completed by simulated bytes nor completes a simulated half frame.
    link.receive(connectRequest);
    QVERIFY(link.isConnected());
    const QByteArray firstPart("O\x05\x00G", 4);
    link.receive(firstPart);
    link.decodeSimulated(QByteArrayLiteral("A"));
    link.decodeSimulated(firstPart);
    link.decodeSimulated(QByteArrayLiteral("A"));
    QCOMPARE(link.receiveBuffer(), firstPart);
    QCOMPARE(listener.take(), QByteArray());
    QVERIFY(!listener.hasEvent(QStringLiteral("fileLoading")));

    link.receive(QByteArrayLiteral("A"));
    QCOMPARE(link.receiveBuffer(), QByteArray());
    QCOMPARE(listener.take(), QByteArray(">\x00\r", 3));
    attach(channels, nullptr);
}

void tst_SimConsole::boardHearsNothingOfASimulation()
{
    PtyPair board;
    QVERIFY(board.isValid());
    const QByteArray game = FolderFixture::pattern(700, 6);
    m_folder->write(QStringLiteral("GAME"), game);
    // The half frame below spells the name GA once it is complete, so this short file is what the
    // board opens, while the console works with GAME.
    m_folder->write(QStringLiteral("GA"), QByteArrayLiteral("HELLO"));
    makeWindow(board.slavePath());
    QVERIFY(connectBoard(board));

    // The board is in the middle of a frame when the console starts.
    const QByteArray firstPart("O\x05\x00G", 4);
    QVERIFY(board.write(firstPart));
    // The bytes reach the window through the event loop. Waiting for them ensures that the half
    // frame is really buffered before the first command is typed.
    QTRY_COMPARE(m_window->drive().link().receiveBuffer(), firstPart);

    // The order matters: "_SAVED" writes what "%GAME" left in the simulation file, and "%NOPE"
    // empties that file, so it comes last.
    for (const char* command : {"@", "@$", "%GAME", "_SAVED", "@M-W", "%NOPE"})
        QVERIFY2(typeCommand(QString::fromLatin1(command)), command);
    QCOMPARE(m_folder->read(QStringLiteral("SAVED")), game);
    // The read waits a moment for stray bytes. The saved copy checked above proves that the
    // simulations did run, so the silence means something.
    QCOMPARE(board.readAvailable(100, pump), QByteArray());
    QCOMPARE(m_window->drive().link().receiveBuffer(), firstPart);

    // The board's frame completes as if nothing had happened, and its answers reach it again.
    QVERIFY(board.write(QByteArrayLiteral("A")));
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x02\r", 3));
    QVERIFY(board.write(QByteArrayLiteral("S")));
    // The size comes in two bytes, high byte first: 0x0005 for the five letters of HELLO.
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray("S\x00\x05", 3));
}

void tst_SimConsole::unansweredRequestEndsTheSimulation()
{
    PtyPair board;
    QVERIFY(board.isValid());
    m_folder->write(QStringLiteral("GAME"), QByteArrayLiteral("data"));
    makeWindow(board.slavePath());
    QVERIFY(connectBoard(board));
    auto* port = &m_window->drive().port();
    QVERIFY(port);

    // Between the listing's open and its first line request the board sends a command of its own, which
    // moves the request hub away from the listing: the line request then has no answer.
    QVERIFY(board.write(QByteArray("O\x05\x0fUJ", 5)));
    m_window->screenPane().onCommandIssued(QStringLiteral("@$"));
    QCOMPARE(m_window->drive().link().simulationState(), int(SimulationConsole::SimListing));
    QVERIFY(port->waitForReadyRead(2000));
    QVERIFY(m_window->drive().link().receiveBuffer().isEmpty());

    QVERIFY(waitIdle());
    QVERIFY2(inOrder(screenText(), {QStringLiteral("?DEVICE NOT PRESENT ERROR"), QStringLiteral("READY.")}),
             qPrintable(screenText()));
    QCOMPARE(traceLines(), QStringList({QStringLiteral("W#3:3e 03 0d >..")}));

    // The port is the board's again, and its command was carried out: the reset left the DOS version.
    QVERIFY(board.write(QByteArray("O\x03\x0f", 3)));
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x49\r", 3));
}

// ---- The Commodore's own commands ------------------------------------------------------------------------

void tst_SimConsole::basicTranslation_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result"); // the short command or the error text
    QTest::addColumn<bool>("keepsListing");

    using T = BasicHabits::Translation;
    QTest::newRow("LOAD\"$\",8") << "LOAD\"$\",8" << int(T::Command) << "%$" << true;
    QTest::newRow("LOAD \"$0\" , 8") << "LOAD \"$0\" , 8" << int(T::Command) << "%$0" << true;
    QTest::newRow("LOAD\"GAME\",8,1") << "LOAD\"GAME\",8,1" << int(T::Command) << "%GAME" << false;
    QTest::newRow("LOAD\"GAME without the closing quote") << "LOAD\"GAME" << int(T::Command) << "%GAME" << false;
    QTest::newRow("LOAD\"*\",8") << "LOAD\"*\",8" << int(T::Command) << "%*" << false;
    QTest::newRow("SAVE\"NEW FILE\",8") << "SAVE\"NEW FILE\",8" << int(T::Command) << "_NEW FILE" << false;
    QTest::newRow("OPEN15,8,15,\"S:OLD\"") << "OPEN15,8,15,\"S:OLD\"" << int(T::Command) << "@S:OLD" << false;
    QTest::newRow("OPEN 1,8,15,\"I\":CLOSE1") << "OPEN 1,8,15,\"I\":CLOSE1" << int(T::Command) << "@I" << false;
    QTest::newRow("OPEN15,8,15 reads the status") << "OPEN15,8,15" << int(T::Command) << "@" << false;
    QTest::newRow("LIST") << "LIST" << int(T::List) << QString() << false;
    // The error text already includes its READY. line, so it is the complete screen output.
    QTest::newRow("another device") << "LOAD\"GAME\",9" << int(T::Error) << "?DEVICE NOT PRESENT ERROR\nREADY." << false;
    QTest::newRow("OPEN to another device") << "OPEN15,9,15,\"I\"" << int(T::Error)
                                            << "?DEVICE NOT PRESENT ERROR\nREADY." << false;
    QTest::newRow("no name") << "LOAD\"\",8" << int(T::Error) << "?MISSING FILE NAME ERROR\nREADY." << false;
    QTest::newRow("a short command stays one") << "%GAME" << int(T::NotBasic) << QString() << false;
    QTest::newRow("OPEN on a data channel is none") << "OPEN2,8,2,\"FILE\"" << int(T::NotBasic) << QString() << false;
    // LIST must be the whole word; a longer word that merely begins with it is left to the short
    // commands.
    QTest::newRow("LISTING is no LIST") << "LISTING" << int(T::NotBasic) << QString() << false;
}

void tst_SimConsole::basicTranslation()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, result);
    QFETCH(bool, keepsListing);

    // The second argument is the drive's own device number, which is why the rows with device 9
    // end in an error.
    const BasicHabits::Translation t = BasicHabits::translate(line, 8);
    // The kind is compared first, since it decides which of the two text fields is looked at
    // below.
    QCOMPARE(int(t.kind), kind);
    if (t.kind == BasicHabits::Translation::Command)
        QCOMPARE(t.command, result);
    if (t.kind == BasicHabits::Translation::Error)
        QCOMPARE(t.error, result);
    QCOMPARE(t.keepsListing, keepsListing);
}

void tst_SimConsole::loadDirectoryThenList()
{
    m_folder->write(QStringLiteral("GAME"), FolderFixture::pattern(3000));
    makeWindow();

    // As on the machine: LOAD"$" brings the listing into memory and shows nothing of it...
    QVERIFY(typeCommand(QStringLiteral("LOAD\"$\",8")));
    const QString loaded = outputOf(QStringLiteral("LOAD\"$\",8"));
    QVERIFY2(inOrder(loaded, {QStringLiteral("SEARCHING FOR $"), QStringLiteral("LOADING"), QStringLiteral("READY.")}),
             qPrintable(screenText()));
    QVERIFY2(!loaded.contains(QStringLiteral("\"GAME\"")), qPrintable(loaded));
    // ...and LIST shows it, header first, then READY.
    QVERIFY(typeCommand(QStringLiteral("LIST")));
    const QStringList listed = outputOf(QStringLiteral("LIST")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(listed.size() >= 3 && listed.first().startsWith(QStringLiteral("0 ")), qPrintable(screenText()));
    QCOMPARE(listed.filter(QStringLiteral("\"GAME\"")).size(), 1);
    QCOMPARE(listed.last(), QStringLiteral("READY."));
    // LIST again shows it again; a LOAD of a program replaces what was in memory.
    QVERIFY(typeCommand(QStringLiteral("LIST")));
    QCOMPARE(outputOf(QStringLiteral("LIST")).split(QLatin1Char('\n'), Qt::SkipEmptyParts), listed);
    m_folder->write(QStringLiteral("PROG"), basicProgram);
    QVERIFY(typeCommand(QStringLiteral("LOAD\"PROG\",8")));
    QVERIFY(typeCommand(QStringLiteral("LIST")));
    QCOMPARE(outputOf(QStringLiteral("LIST")).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({"10 PRINT\"HELLO\"", "20 GOTO 10", "30 REM \"GOTO\" TO", "READY."}));
}

void tst_SimConsole::dialogue_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("shown"); // after the last typed line, as a C64 prints it

    const QStringList program = {"10 PRINT\"HELLO\"", "20 GOTO 10", "30 REM \"GOTO\" TO", "READY."};
    QTest::newRow("load") << QStringList{"LOAD\"PROG\",8"}
                          << QStringList{"", "SEARCHING FOR PROG", "LOADING", "READY."};
    QTest::newRow("load of a missing file") << QStringList{"LOAD\"X\",8"}
                                            << QStringList{"", "SEARCHING FOR X", "?FILE NOT FOUND  ERROR", "READY."};
    QTest::newRow("list of a loaded program") << QStringList{"LOAD\"PROG\",8", "LIST"} << program;
    QTest::newRow("a failed load keeps memory") << QStringList{"LOAD\"PROG\",8", "LOAD\"X\",8", "LIST"} << program;
    QTest::newRow("list with nothing loaded") << QStringList{"LIST"} << QStringList{"READY."};
    QTest::newRow("load of the directory") << QStringList{"LOAD\"$\",8"}
                                           << QStringList{"", "SEARCHING FOR $", "LOADING", "READY."};
    QTest::newRow("status") << QStringList{"@"} << QStringList{"73,VELDRIN DOS V0.2,00,00", "READY."};
    QTest::newRow("status through the command channel")
        << QStringList{"@", "OPEN15,8,15"} << QStringList{"00,OK,00,00", "READY."};
}

// Typed lines and what the screen shows after the last one; each typed line shows once, where it was typed.
void tst_SimConsole::dialogue()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);

    m_folder->write(QStringLiteral("PROG"), basicProgram);
    makeWindow();
    for (const QString& line : qAsConst(typed))
        QVERIFY(typeCommand(line));
    QStringList output = outputOf(typed.last()).split(QLatin1Char('\n'));
    while (!output.isEmpty() && output.last().isEmpty())
        output.removeLast();
    QCOMPARE(output, shown);
    const QStringList lines = screen()->grid().logicalLines();
    for (const QString& line : qAsConst(typed))
        QCOMPARE(lines.count(line), typed.count(line));
}

void tst_SimConsole::basicLoadSaveAndOpen()
{
    const QByteArray content = FolderFixture::pattern(700, 5);
    m_folder->write(QStringLiteral("GAME"), content);
    makeWindow();

    QVERIFY(typeCommand(QStringLiteral("LOAD\"GAME\",8,1")));
    QCOMPARE(readFile(SimulationConsole::programFilePath()), content);

    QVERIFY(typeCommand(QStringLiteral("SAVE\"COPY\",8")));
    QTRY_COMPARE(m_folder->read(QStringLiteral("COPY")), content);

    QVERIFY(typeCommand(QStringLiteral("OPEN15,8,15,\"S:COPY\"")));
    QTRY_VERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("COPY"))));
    QVERIFY(typeCommand(QStringLiteral("OPEN15,8,15")));
    QVERIFY2(outputOf(QStringLiteral("OPEN15,8,15")).contains(QStringLiteral("01,FILES SCRATCHED,01")),
             qPrintable(screenText()));

    QVERIFY(typeCommand(QStringLiteral("LOAD\"GAME\",9")));
    QVERIFY2(outputOf(QStringLiteral("LOAD\"GAME\",9")).startsWith(QStringLiteral("?DEVICE NOT PRESENT ERROR")),
             qPrintable(screenText()));
}

void tst_SimConsole::driveLightAndWriteProtection()
{
    makeWindow();
    QWidget* light = m_window->findChild<QWidget*>(QStringLiteral("driveLight"));
    QWidget* protection = m_window->findChild<QWidget*>(QStringLiteral("writeProtection"));
    QVERIFY(light && protection);
    QVERIFY(!light->property("blinking").toBool());

    // A command the drive cannot take leaves an error in the status: the light blinks, on and off...
    QVERIFY(typeCommand(QStringLiteral("@X-NONSENSE")));
    QTRY_VERIFY(light->property("blinking").toBool());
    QTRY_VERIFY(m_window->screenPane().isDriveLightOn());
    QTRY_VERIFY(!m_window->screenPane().isDriveLightOn());
    // ...until the status is read.
    QVERIFY(typeCommand(QStringLiteral("@")));
    QTRY_VERIFY(!light->property("blinking").toBool());
    QTest::qWait(500);
    QVERIFY(!m_window->screenPane().isDriveLightOn());

    // Write protection shows while it is on.
    QVERIFY(!protection->isVisible());
    m_window->findChild<QAction*>(QStringLiteral("actionDisk_Write_Protected"))->setChecked(true);
    QTRY_VERIFY(protection->isVisible());
    m_window->findChild<QAction*>(QStringLiteral("actionDisk_Write_Protected"))->setChecked(false);
    QTRY_VERIFY(!protection->isVisible());
}

// The drive in the status row: its number, its light and the status the board reads next, in the error
// channel's words; a text longer than the room is cut with an ellipsis and read whole in its tooltip.
void tst_SimConsole::statusRowShowsTheDriveAsAnEmulatorDoes()
{
    makeWindow();
    auto* device = m_window->findChild<QLabel*>(QStringLiteral("deviceNumber"));
    auto* status = m_window->findChild<ElidingLabel*>(QStringLiteral("driveStatus"));
    auto* link = m_window->findChild<ElidingLabel*>(QStringLiteral("linkStatus"));
    QVERIFY(device && status && link);
    QCOMPARE(device->text(), QStringLiteral("8:"));
    QTRY_COMPARE(status->text(), QStringLiteral("73,VELDRIN DOS V0.2,00,00"));

    QVERIFY(typeCommand(QStringLiteral("LOAD\"NOTHERE\",8")));
    QTRY_COMPARE(status->text(), QStringLiteral("62,FILE NOT FOUND,00,00"));
    QCOMPARE(status->toolTip(), status->text());
    // Reading the status hands it out; the drive is fine again.
    QVERIFY(typeCommand(QStringLiteral("@")));
    QTRY_COMPARE(status->text(), QStringLiteral("00,OK,00,00"));

    // Squeezed, the link's long text is cut, never the number or the light, and its tooltip keeps it whole.
    m_window->resize(m_window->minimumSizeHint().width(), m_window->height());
    QTRY_VERIFY(link->shownText() != link->text());
    QVERIFY2(link->shownText().endsWith(QChar(0x2026)), qPrintable(link->shownText()));
    QCOMPARE(link->toolTip(), link->text());
    QCOMPARE(device->width(), device->sizeHint().width());
}

QTEST_MAIN(tst_SimConsole)
void tst_SimConsole::hintGoesOnceABoardConnects()
{
    PtyPair board;
    QVERIFY(board.isValid());
    makeWindow(board.slavePath());
    const QString hint = QStringLiteral("NO BOARD. TRY LOAD\"$\",8 AND LIST");
    QCOMPARE(screen()->grid().rowText(0), hint);
    QVERIFY(connectBoard(board));
    QTRY_VERIFY2(!screen()->grid().screenRows().contains(hint), qPrintable(screenText()));
    // The start-up text stays.
    QVERIFY2(screenText().contains(QStringLiteral("READY.")), qPrintable(screenText()));
}

void tst_SimConsole::traceIsBounded()
{
    // A trace grown to its limit becomes the old one, and a new one begins; two files at most.
    const QString trace = SimulationConsole::traceFilePath();
    const QString old = QFileInfo(trace).dir().filePath(QStringLiteral("received.old.txt"));
    writeFile(old, QByteArrayLiteral("OLDEST"));
    writeFile(trace, QByteArray(256 * 1024, 'x'));
    makeWindow();
    QVERIFY(typeCommand(QStringLiteral("@")));
    QCOMPARE(QFileInfo(old).size(), qint64(256 * 1024));
    QCOMPARE(traceLines(), QStringList({QStringLiteral("W#3:3e 49 0d >I."),
                                        QStringLiteral("W#27:3a 37 33 2c 56 45 4c 44 52 49 4e 20 44 4f 53 20 56 30 2e "
                                                       "32 2c 30 30 2c 30 30 0d :73,VELDRIN DOS V0.2,00,00.")}));
    // Below the limit it grows.
    QVERIFY(typeCommand(QStringLiteral("@")));
    QCOMPARE(traceLines().size(), 4);
}

#include "tst_simconsole.moc"
