// Tests of the CBM screen on the real main window: themes and palettes, the start-up texts, the theme menus,
// writing lines in the Commodore manner, the listing of a mounted image, the LOAD and SAVE dialogue with the
// status row, and the colours that actually reach the screen's pixels.
//
// Set VELDRIN_SCREENSHOTS to a folder to keep the window grabs of screenPixels there as PNG files.
#include "d64maker.h"
#include "drivers/diskimagedriver.h"
#include "folderfixture.h"
#include "drivenotices.h"
#include "mainwindow.h"
#include "cbmscreen.h"
#include "settingsstore.h"
#include "startup.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

const QString C64Boot =
    QStringLiteral("\n    **** COMMODORE 64 BASIC V2 ****\n\n 64K RAM SYSTEM 38911 BASIC BYTES FREE\n\nREADY.\n");
const QString Vic20Boot = QStringLiteral("**** CBM BASIC V2 ****\n\n3583 BYTES FREE\n\nREADY.\n");
const QString Plus4Boot = QStringLiteral("\n COMMODORE BASIC V3.5 60671 BYTES FREE\n 3-PLUS-1 ON KEY F1\n\nREADY.\n");

// The colours of the default settings (C 64 with "ccs64"), which are also the colours of "internal".
const QColor defaultBackground(64, 64, 224);
const QColor defaultText(160, 160, 255);

// One screen row as pieces of equal video: normal or reversed.
QString describeRow(const ScreenGrid& grid, int line)
{
    QString described;
    bool reversed = false;
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty())
            described += (reversed ? QStringLiteral("[R:%1]") : QStringLiteral("[N:%1]")).arg(piece);
        piece.clear();
    };
    const QString text = grid.lineText(line);
    for (int column = 0; column < text.size(); ++column) {
        const ScreenGrid::Cell& cell = grid.cellAt(line, column);
        if (cell.reversed != reversed) {
            flush();
            reversed = cell.reversed;
        }
        piece += text.at(column);
    }
    flush();
    return described;
}

// The screen's logical lines from its top to the cursor's row, joined by line breaks: how a start-up text
// that ends with one reads back.
QString textToCursor(const CbmScreen* screen)
{
    QStringList lines = screen->grid().logicalLines();
    return lines.join(QLatin1Char('\n'));
}

// A start-up screen as it shows while no board is connected (as in these tests): the first line says what to
// type, in place of the empty line the text begins with where it has one.
QString withoutBoard(QString boot)
{
    if (boot.startsWith(QLatin1Char('\n')))
        boot.remove(0, 1);
    return ScreenPane::noBoardHint() + QLatin1Char('\n') + boot;
}

// Every kept line, history included, up to the cursor's.
QStringList screenLines(const CbmScreen* screen)
{
    return screen->grid().logicalLines();
}

// A listing line's reverse-video pieces, written the way a 1541 listing shows them.
QString expectedHeader(const QString& name, const QString& id)
{
    return QStringLiteral("[N:0 ][R:\"%1\" %2]").arg(name.leftJustified(16, QLatin1Char(' ')), id);
}

// The main window on a private settings store, its image folder a fresh temporary folder that is also the
// process's current directory. Settings are stored before the window is built, so it reads them at once.
class ScreenFixture
{
public:
    explicit ScreenFixture(const QMap<QString, QVariant>& stored = {})
    {
        m_store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
        m_store.set(QStringLiteral("imageDirectory"), m_folder.path());
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            m_store.set(it.key(), it.value());
    }

    MainWindow& window()
    {
        if (!m_window) {
            m_window = std::make_unique<MainWindow>();
            // Shown and wide enough that no line of these tests wraps: a screen line is a text line.
            m_window->resize(1400, 800);
            m_window->findChild<QSplitter*>(QStringLiteral("splitter"))->setSizes({150, 1250});
            m_window->show();
            if (!QTest::qWaitForWindowExposed(m_window.get()))
                qWarning("the window was not exposed");
        }
        return *m_window;
    }
    CbmScreen* screen() { return window().findChild<CbmScreen*>(QStringLiteral("imageDirList")); }
    QAction* action(const char* name) { return window().findChild<QAction*>(QString::fromLatin1(name)); }
    QLabel* progressText() { return window().findChild<QLabel*>(QStringLiteral("progressInfoText")); }
    QProgressBar* progress() { return window().findChild<QProgressBar*>(QStringLiteral("loadProgress")); }
    const FolderFixture& folder() const { return m_folder; }

    // Empties the screen and its history and puts the cursor on its first line.
    void clearScreen() { screen()->clearAll(); }
    // A transfer's views take their new state on the next turn of the event loop, or once 50 ms have passed
    // since they last did; the screen is painted then too.
    bool transferShown()
    {
        return QTest::qWaitFor([this] { return !screen()->isPaintingHeld(); });
    }

private:
    SettingsStore m_store;
    FolderFixture m_folder;
    std::unique_ptr<MainWindow> m_window;
};

// A program file: a load address and some bytes.
QByteArray program(int size, int seed)
{
    QByteArray data = FolderFixture::pattern(size, seed);
    if (size >= 2) {
        data[0] = 0x01;
        data[1] = 0x08;
    }
    return data;
}

// A disk of a few files; cc1541 writes it where installed, the test's own maker otherwise.
QByteArray demoDisk()
{
    struct File {
        const char* name;
        int size;
        bool seq;
    };
    const File files[] = {
        {"STARFIELD", 9000, false}, {"BOUNCING BALL", 4200, false}, {"HELLO", 300, false}, {"NOTES", 1500, true}};
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("cc1541"));
    if (!tool.isEmpty()) {
        QTemporaryDir dir;
        QStringList args = {QStringLiteral("-n"), QStringLiteral("veldrin demo"), QStringLiteral("-i"),
                            QStringLiteral("vd 2a")};
        int seed = 1;
        for (const File& file : files) {
            const QString local = dir.filePath(QString::number(seed));
            QFile out(local);
            if (out.open(QIODevice::WriteOnly))
                out.write(program(file.size, seed++));
            out.close();
            args << QStringLiteral("-f") << QString::fromLatin1(file.name).toLower();
            if (file.seq)
                args << QStringLiteral("-T") << QStringLiteral("SEQ");
            args << QStringLiteral("-w") << local;
        }
        const QString image = dir.filePath(QStringLiteral("demo.d64"));
        QProcess cc;
        cc.start(tool, args << image);
        QFile made(image);
        if (cc.waitForFinished(30000) && cc.exitCode() == 0 && made.open(QIODevice::ReadOnly))
            return made.readAll();
    }
    QList<D64Maker::File> made;
    int seed = 1;
    for (const File& file : files)
        made.append({QByteArray(file.name), program(file.size, seed++), file.seq ? D64Maker::closedSeq : D64Maker::closedPrg});
    return D64Maker::makeD64(made, nullptr, QByteArrayLiteral("VELDRIN DEMO"), QByteArrayLiteral("VD"));
}

// A medium that lists nothing useful: a line, then the report that the listing failed.
class FailingListing : public FileDriverBase
{
public:
    QStringList extension() const override { return {QStringLiteral("BAD")}; }
    bool mountHostImage(const QString&) override { return true; }
    void unmountHostImage() override {}
    bool supportsListing() const override { return true; }
    bool sendListing(ISendLine& out) override
    {
        out.send(0, QStringLiteral("STALE LINE"));
        return false;
    }
    QString openedFileName() const override { return QString(); }
    unsigned short openedFileSize() const override { return 0; }
    char getc() override { return 0; }
    bool isEOF() const override { return true; }
    bool close() override { return true; }
};

} // namespace

class tst_CbmScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void themeLook_data();
    void themeLook();
    void bootText_data();
    void bootText();
    void c128NoticesAreIndented_data();
    void c128NoticesAreIndented();
    void storedNamesAndCheckMarks_data();
    void storedNamesAndCheckMarks();
    void menuChoiceRestyles();

    void reversePieces_data();
    void reversePieces();
    void writtenLinesScroll_data();
    void writtenLinesScroll();
    void writingOverScreenLines();
    void linesScrolledAwayKeepWhatTheyShow_data();
    void linesScrolledAwayKeepWhatTheyShow();

    void mountedImageListing();
    void failedListingLeavesTheScreenEmpty();
    void loadDialogue_data();
    void loadDialogue();
    void saveDialogue();
    void progressShowsTheFinalCount();
    void burstOfLoadsIsPaintedPaced();
    void viewsWaitForAPauseOfTheBoard();
    void transferCountWraps();
    void screenPixels_data();
    void screenPixels();
    void defaultSizeShowsAWholeScreen();

private:
    QString m_startDir;
};

void tst_CbmScreen::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
    QCOMPARE(Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts), QStringList());
}

// ---- Themes and palettes ------------------------------------------------------------------------------------

void tst_CbmScreen::themeLook_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<int>("border");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("frame");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");

    QTest::newRow("VIC 20 / vice") << "VIC 20" << "vice" << 60 << QColor(255, 255, 255) << QColor(53, 40, 121)
                                   << QColor("#70a4b2") << 22 << 23;
    QTest::newRow("C 128 / internal") << "C 128" << "internal" << 60 << QColor(64, 64, 224) << QColor(160, 160, 255)
                                      << QColor("#a0a0ff") << 40 << 25;
    QTest::newRow("C 64 / vice, border 0") << "C 64" << "vice" << 0 << QColor(53, 40, 121) << QColor(108, 94, 181)
                                           << QColor("#6c5eb5") << 40 << 25;
    QTest::newRow("C 128 (80 Col) / frodo") << "C 128 (80 Col)" << "frodo" << 12 << QColor(0, 0, 0)
                                            << QColor(0, 255, 204) << QColor("#000000") << 80 << 25;
    QTest::newRow("Plus 4 / plus4") << "Plus 4" << "plus4" << 100 << QColor(164, 167, 162) << QColor(0, 0, 0)
                                    << QColor("#b41ae2") << 40 << 25;
    QTest::newRow("C 64 / vic20") << "C 64" << "vic20" << 60 << QColor(0, 0, 240) << QColor(0, 160, 255)
                                  << QColor("#00a0ff") << 40 << 25;
    QTest::newRow("C 128 / frodo") << "C 128" << "frodo" << 60 << QColor(68, 68, 68) << QColor(136, 255, 136)
                                   << QColor("#88ff88") << 40 << 25;
    QTest::newRow("Plus 4 / vice") << "Plus 4" << "vice" << 60 << QColor(149, 149, 149) << QColor(0, 0, 0)
                                   << QColor("#6f3d86") << 40 << 25;
    QTest::newRow("VIC 20 / plus4") << "VIC 20" << "plus4" << 60 << QColor(253, 254, 252) << QColor(33, 27, 174)
                                    << QColor("#30e6c6") << 22 << 23;
    // Six emulators share one set of colours.
    for (const char* shared : {"ccs64", "c64s", "c64hq", "godot", "pc64", "default"}) {
        QTest::newRow(qPrintable(QStringLiteral("C 128 / %1").arg(QLatin1String(shared))))
            << "C 128" << shared << 60 << QColor(84, 84, 84) << QColor(160, 255, 160) << QColor("#a0ffa0") << 40 << 25;
        QTest::newRow(qPrintable(QStringLiteral("VIC 20 / %1").arg(QLatin1String(shared))))
            << "VIC 20" << shared << 60 << QColor(255, 255, 255) << QColor(64, 64, 224) << QColor("#60ffff") << 22
            << 23;
    }
    // The palette lookup is exact: a name in other letters has no table.
    QTest::newRow("VIC 20 / VICE") << "VIC 20" << "VICE" << 60 << QColor(64, 64, 224) << QColor(160, 160, 255)
                                   << QColor("#a0a0ff") << 22 << 23;
    // A machine without a theme shows default colours on a C 64's screen.
    QTest::newRow("unknown machine / vice") << "C 65" << "vice" << 60 << QColor(64, 64, 224) << QColor(160, 160, 255)
                                            << QColor("#a0a0ff") << 40 << 25;
}

void tst_CbmScreen::themeLook()
{
    QFETCH(QString, machine);
    QFETCH(QString, palette);
    QFETCH(int, border);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QFETCH(QColor, frame);
    QFETCH(int, columns);
    QFETCH(int, rows);

    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine},
                           {QStringLiteral("emulatorPalette"), palette},
                           {QStringLiteral("cbmBorderWidth"), border}});
    CbmScreen* screen = fixture.screen();
    QCOMPARE(screen->backgroundColour(), background);
    QCOMPARE(screen->textColour(), text);
    QCOMPARE(screen->borderColour(), frame);
    QCOMPARE(screen->borderWidth(), border);
    QCOMPARE(screen->grid().columns(), columns);
    QCOMPARE(screen->grid().rows(), rows);
    QVERIFY(screen->isCursorShown());
}

void tst_CbmScreen::bootText_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("expected");

    QTest::newRow("VIC 20") << "VIC 20" << Vic20Boot;
    QTest::newRow("C 64") << "C 64" << C64Boot;
    QTest::newRow("Plus 4") << "Plus 4" << Plus4Boot;
    QTest::newRow("unknown machine") << "C 65" << C64Boot;
}

void tst_CbmScreen::bootText()
{
    QFETCH(QString, machine);
    QFETCH(QString, expected);

    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine}});
    CbmScreen* screen = fixture.screen();
    QCOMPARE(textToCursor(screen), withoutBoard(expected));
    QCOMPARE(screen->grid().logicalLines().first(), QStringLiteral("NO BOARD. TRY LOAD\"$\",8 AND LIST"));
    QCOMPARE(screen->grid().cursorColumn(), 0);
    // Nothing of a start-up text wraps: every line fits the machine's row (the hint may, on 22 columns).
    for (int row = screen->grid().columns() < 40 ? 3 : 1; row < screen->grid().rows(); ++row)
        QVERIFY2(!screen->grid().isContinued(row), qPrintable(screen->grid().rowText(row)));

    // A drive reset shows the start-up screen again, whatever was on it.
    fixture.clearScreen();
    screen->print(QStringLiteral("LIST"));
    screen->newLine();
    screen->print(QStringLiteral("10 PRINT"));
    driveNotices(fixture.window()).deviceReset();
    QCOMPARE(textToCursor(screen), withoutBoard(expected));
    QCOMPARE(screen->grid().rowText(screen->grid().cursorRow()), QString());
}

void tst_CbmScreen::c128NoticesAreIndented_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QList<int>>("indents");

    QTest::newRow("C 128") << "C 128" << QList<int>{1, 3, 9, 11};
    QTest::newRow("C 128 (80 Col)") << "C 128 (80 Col)" << QList<int>{21, 23, 29, 31};
}

void tst_CbmScreen::c128NoticesAreIndented()
{
    QFETCH(QString, machine);
    QFETCH(QList<int>, indents);

    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine}});
    const QStringList lines = textToCursor(fixture.screen()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(0), ScreenPane::noBoardHint());
    QCOMPARE(lines.at(1).trimmed(), QStringLiteral("COMMODORE BASIC V7.0 122365 BYTES FREE"));
    for (int i = 0; i < indents.size(); ++i) {
        const QString& line = lines.at(1 + i);
        const int indent = line.size() - QString(line).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        QVERIFY2(indent == indents.at(i) && !line.trimmed().isEmpty(), qPrintable(QStringLiteral("'%1'").arg(line)));
    }
    QCOMPARE(lines.mid(5), QStringList({QString(), QStringLiteral("READY."), QString()}));
}

void tst_CbmScreen::storedNamesAndCheckMarks_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("checkedMachine"); // object name, empty: none
    QTest::addColumn<QString>("checkedPalette");

    QTest::newRow("defaults") << "C 64" << "ccs64" << "actionCommodore_64" << "actionCcs64";
    QTest::newRow("capitals match an entry") << "c 128 (80 col)" << "VICE" << "actionC_128_80_Col" << "actionVice";
    QTest::newRow("internal") << "Plus 4" << "internal" << "actionPlus_4" << "actionInternal";
    QTest::newRow("unknown names") << "Amiga" << "vice2" << QString() << QString();
}

void tst_CbmScreen::storedNamesAndCheckMarks()
{
    QFETCH(QString, machine);
    QFETCH(QString, palette);
    QFETCH(QString, checkedMachine);
    QFETCH(QString, checkedPalette);

    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine}, {QStringLiteral("emulatorPalette"), palette}});
    MainWindow& window = fixture.window();
    const auto checkedIn = [&window](const char* menu) {
        QStringList checked;
        for (const QAction* action : window.findChild<QMenu*>(QString::fromLatin1(menu))->actions()) {
            if (action->isChecked())
                checked << action->objectName();
        }
        return checked;
    };
    QCOMPARE(checkedIn("menuMachine"), checkedMachine.isEmpty() ? QStringList() : QStringList{checkedMachine});
    QCOMPARE(checkedIn("menuEmulator_Palette"), checkedPalette.isEmpty() ? QStringList() : QStringList{checkedPalette});
    // The stored names stay as they were; only the menus ignore the letter case.
    QCOMPARE(window.windowSettings().cbmMachine, machine);
    QCOMPARE(window.windowSettings().emulatorPalette, palette);
}

void tst_CbmScreen::menuChoiceRestyles()
{
    ScreenFixture fixture({{QStringLiteral("cbmMachine"), QStringLiteral("VIC 20")},
                           {QStringLiteral("emulatorPalette"), QStringLiteral("vice")}});
    MainWindow& window = fixture.window();
    CbmScreen* screen = fixture.screen();
    QCOMPARE(screen->backgroundColour(), QColor(255, 255, 255));

    screen->print(QStringLiteral("LOAD\"$\",8"));
    fixture.action("actionGodot")->trigger();
    QCOMPARE(window.windowSettings().emulatorPalette, QStringLiteral("godot"));
    QVERIFY(fixture.action("actionGodot")->isChecked());
    QVERIFY(!fixture.action("actionVice")->isChecked());
    QCOMPARE(screen->backgroundColour(), QColor(255, 255, 255));
    QCOMPARE(screen->textColour(), QColor(64, 64, 224));
    QCOMPARE(screen->borderColour(), QColor("#60ffff"));
    QCOMPARE(textToCursor(screen), withoutBoard(Vic20Boot));

    fixture.action("actionPlus_4")->trigger();
    QCOMPARE(window.windowSettings().cbmMachine, QStringLiteral("Plus 4"));
    QVERIFY(fixture.action("actionPlus_4")->isChecked());
    QVERIFY(!fixture.action("actionVic_20")->isChecked());
    QCOMPARE(textToCursor(screen), withoutBoard(Plus4Boot));
    QCOMPARE(screen->grid().columns(), 40);

    // The choice is what the window stores when it closes.
    QVERIFY(window.close());
    QSettings store;
    QCOMPARE(store.value(QStringLiteral("cbmMachine")).toString(), QStringLiteral("Plus 4"));
    QCOMPARE(store.value(QStringLiteral("emulatorPalette")).toString(), QStringLiteral("godot"));
}

// ---- Writing lines ------------------------------------------------------------------------------------------

void tst_CbmScreen::reversePieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("A rev B rev C") << QStringLiteral("A\x12" "B\x12" "C") << "[N:A][R:B][N:C]";
    QTest::newRow("rev first: the empty piece is dropped") << QStringLiteral("\x12" "B") << "[N:B]";
    QTest::newRow("two codes in a row") << QStringLiteral("A\x12\x12" "B") << "[N:A][R:B]";
    QTest::newRow("listing header") << QStringLiteral("0 \x12\"DEMO DISK\" 01 2A")
                                    << "[N:0 ][R:\"DEMO DISK\" 01 2A]";
    QTest::newRow("no code") << QStringLiteral("READY.") << "[N:READY.]";
}

void tst_CbmScreen::reversePieces()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);

    ScreenFixture fixture;
    CbmScreen* screen = fixture.screen();
    const ScreenGrid& grid = screen->grid();
    const QStringList before = grid.screenRows();
    const int row = grid.cursorRow();
    // The cursor stands on the empty line below READY.: the line is written there.
    fixture.window().screenPane().writeText(line);
    QCOMPARE(describeRow(grid, grid.historyLines() + row), expected);
    QCOMPARE(grid.screenRows().mid(0, row), before.mid(0, row));
    QCOMPARE(grid.cursorRow(), row + 1);
    QCOMPARE(grid.cursorColumn(), 0);
}

void tst_CbmScreen::writtenLinesScroll_data()
{
    QTest::addColumn<bool>("oneCall");
    QTest::addColumn<QString>("lineBreak");

    QTest::newRow("one text, LF") << true << "\n";
    QTest::newRow("one text, CR") << true << "\r";
    QTest::newRow("one text, CR LF") << true << "\r\n";
    QTest::newRow("one call per line") << false << QString();
}

void tst_CbmScreen::writtenLinesScroll()
{
    QFETCH(bool, oneCall);
    QFETCH(QString, lineBreak);

    ScreenFixture fixture;
    fixture.clearScreen();
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("LINE %1").arg(i);
    if (oneCall) {
        fixture.window().screenPane().writeText(lines.join(lineBreak));
    } else {
        for (const QString& line : qAsConst(lines))
            fixture.window().screenPane().writeText(line);
    }

    // The screen shows the last 24 with the cursor on the empty row below; the first 6 scrolled into the
    // history.
    const ScreenGrid& grid = fixture.screen()->grid();
    QStringList expected = lines.mid(6);
    expected << QString();
    QCOMPARE(grid.screenRows(), expected);
    QCOMPARE(grid.cursorRow(), 24);
    QCOMPARE(grid.historyLines(), 6);
    QCOMPARE(screenLines(fixture.screen()), lines + QStringList{QString()});

    // A further line scrolls the top one away.
    fixture.window().screenPane().writeText(QStringLiteral("READY."));
    QCOMPARE(grid.rowText(0), QStringLiteral("LINE 8"));
    QCOMPARE(grid.rowText(23), QStringLiteral("READY."));
    QCOMPARE(fixture.screen()->firstLineInView(), grid.historyLines());
}

void tst_CbmScreen::linesScrolledAwayKeepWhatTheyShow_data()
{
    QTest::addColumn<QStringList>("pieces"); // printed in turn, every second one reversed

    QTest::newRow("a few words") << QStringList{QStringLiteral("READY.")};
    QTest::newRow("reversed blanks at the end") << QStringList{QStringLiteral("AB"), QStringLiteral("   ")};
    QTest::newRow("blanks inside") << QStringList{QStringLiteral("A       B")};
    QTest::newRow("only a reversed blank") << QStringList{QString(), QStringLiteral(" ")};
    QTest::newRow("a blank line") << QStringList{QString()};
    QTest::newRow("the last column written") << QStringList{QString(39, QLatin1Char('X')) + QLatin1Char('Y')};
    QTest::newRow("a line that runs on") << QStringList{QString(45, QLatin1Char('L'))};
}

// Every cell of a line reads back the same once it has scrolled into the history, whatever its video.
void tst_CbmScreen::linesScrolledAwayKeepWhatTheyShow()
{
    QFETCH(QStringList, pieces);
    ScreenGrid grid(40, 25);
    for (int i = 0; i < pieces.size(); ++i)
        grid.print(pieces.at(i), i % 2 == 1);
    grid.newLine();
    const auto cellsOf = [&](int line) {
        QVector<ScreenGrid::Cell> cells;
        for (int column = 0; column < grid.columns(); ++column)
            cells << grid.cellAt(line, column);
        return cells;
    };
    const int rowsWritten = grid.cursorRow();
    QVector<QVector<ScreenGrid::Cell>> shown;
    QStringList texts;
    for (int row = 0; row < rowsWritten; ++row) {
        shown << cellsOf(grid.historyLines() + row);
        texts << grid.rowText(row);
    }
    const QStringList logical = grid.logicalLines();

    for (int i = 0; i < grid.rows(); ++i)
        grid.newLine();
    QVERIFY(grid.historyLines() >= rowsWritten);
    for (int row = 0; row < rowsWritten; ++row) {
        QCOMPARE(cellsOf(row), shown.at(row));
        QCOMPARE(grid.lineText(row), texts.at(row));
        QCOMPARE(grid.cellAt(row, grid.columns()), ScreenGrid::Cell()); // past the last column: blank
    }
    QCOMPARE(grid.logicalLines().mid(0, logical.size() - 1), logical.mid(0, logical.size() - 1));
}

void tst_CbmScreen::writingOverScreenLines()
{
    ScreenFixture fixture;
    CbmScreen* screen = fixture.screen();
    const ScreenGrid& grid = screen->grid();
    const QStringList boot = grid.screenRows();
    // The cursor on the start of the banner line, as after moving up over it.
    screen->setCursor(1, 0);

    // A written line replaces the screen line; an empty one passes over it; the cursor ends below the last.
    fixture.window().screenPane().writeText(QStringLiteral("10 PRINT\n\n20 GOTO 10"));
    QStringList expected = boot;
    expected[1] = QStringLiteral("10 PRINT");
    expected[3] = QStringLiteral("20 GOTO 10");
    QCOMPARE(grid.screenRows(), expected);
    QCOMPARE(grid.cursorRow(), 4);
    QCOMPARE(grid.cursorColumn(), 0);

    // Written below the last text when asked so, wherever the cursor stands.
    fixture.window().screenPane().writeText(QStringLiteral("RUN"), false);
    expected[6] = QStringLiteral("RUN");
    QCOMPARE(grid.screenRows(), expected);
    QCOMPARE(grid.cursorRow(), 7);
}

// ---- Notifications from the request hub ---------------------------------------------------------------------

void tst_CbmScreen::mountedImageListing()
{
    ScreenFixture fixture;
    QList<D64Maker::File> files;
    // More lines than a screen holds: a listing is drawn whole.
    for (int i = 0; i < 30; ++i)
        files.append({QStringLiteral("FILE %1").arg(i, 2, 10, QLatin1Char('0')).toLatin1(), program(300, i)});
    fixture.folder().write(QStringLiteral("ALPHA.D64"), D64Maker::makeD64({{"A", program(10, 1)}}));
    fixture.folder().write(QStringLiteral("LONG.D64"),
                           D64Maker::makeD64(files, nullptr, QByteArrayLiteral("LONG LISTING"), QByteArrayLiteral("LL")));
    fixture.folder().write(QStringLiteral("ZULU.D64"), D64Maker::makeD64({{"Z", program(10, 2)}}));
    MainWindow& window = fixture.window();
    // Reloaded from the folder that now holds the images.
    driveNotices(window).directoryChanged(fixture.folder().path());
    // Read on a thread of its own: the list shows the folder once read.
    QTRY_VERIFY(window.imageListPane().isCurrent());
    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    list->selectionModel()->clearSelection();

    Channels hub;
    hub.changeNativeFSDirectory(QDir::currentPath()); // the folder the test stands in
    hub.setMountNotifyListener(&driveNotices(window));
    hub.processOpenCommand(0, QByteArrayLiteral("LONG.D64"), true);
    QCOMPARE(hub.currentDriver()->extension(), QStringList({QStringLiteral("D64")}));

    CbmScreen* screen = fixture.screen();
    const ScreenGrid& grid = screen->grid();
    // Header, 30 files, blocks free and the cursor's row: 33 lines, of which 8 are above the screen.
    const QStringList lines = screenLines(screen);
    QCOMPARE(lines.size(), 1 + 30 + 1 + 1);
    QCOMPARE(grid.historyLines(), 8);
    const int first = grid.historyLines() - 8;
    QCOMPARE(describeRow(grid, first), expectedHeader(QStringLiteral("LONG LISTING"), QStringLiteral("LL 2A")));
    for (int i = 0; i < 30; ++i) {
        const QString line = QStringLiteral("2    \"FILE %1\"          PRG").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY2(grid.lineText(first + 1 + i).startsWith(line), qPrintable(grid.lineText(first + 1 + i)));
        QCOMPARE(describeRow(grid, first + 1 + i), QStringLiteral("[N:%1]").arg(grid.lineText(first + 1 + i)));
    }
    QCOMPARE(lines.at(31).trimmed(), QStringLiteral("%1 BLOCKS FREE.").arg(664 - 60));
    QCOMPARE(lines.last(), QString());
    QCOMPARE(grid.cursorRow(), 24);
    // The view starts at the header, so the first screen of the listing is read whole.
    QCOMPARE(screen->firstLineInView(), first);

    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(), QStringLiteral("LONG.D64"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());
    // The image is picked out in the image list, whole row.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().data().toString(), QStringLiteral("LONG.D64"));
    QCOMPARE(list->selectionModel()->currentIndex().row(), rows.first().row());
    QVERIFY(screen->hasFocus());

    // Found in the list by its name in other letters (a host that ignores case opens it so); it is the one
    // row picked out then.
    DiskImageDriver zulu;
    QVERIFY(zulu.mountHostImage(fixture.folder().filePath(QStringLiteral("ZULU.D64"))));
    driveNotices(window).imageMounted(QStringLiteral("zulu.d64"), &zulu);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->currentIndex().data().toString(), QStringLiteral("ZULU.D64"));

    driveNotices(window).imageUnmounted();
    QCOMPARE(grid.screenRows().join(QString()), QString());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(),
             QStringLiteral("None, Local FS: ") + fixture.folder().path());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());
}

void tst_CbmScreen::failedListingLeavesTheScreenEmpty()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    FailingListing failing;
    driveNotices(window).imageMounted(QStringLiteral("BROKEN.BAD"), &failing);
    QCOMPARE(fixture.screen()->grid().screenRows().join(QString()), QString());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(), QStringLiteral("BROKEN.BAD"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());

    // The failed listing's line does not show up with the next medium's.
    fixture.folder().write(QStringLiteral("ONE.D64"), D64Maker::makeD64({{"ONLY", program(10, 3)}}));
    Channels hub;
    hub.changeNativeFSDirectory(QDir::currentPath()); // the folder the test stands in
    hub.setMountNotifyListener(&driveNotices(window));
    hub.processOpenCommand(0, QByteArrayLiteral("ONE.D64"), true);
    const QString shown = fixture.screen()->grid().screenRows().join(QLatin1Char('\n'));
    QVERIFY2(shown.contains(QStringLiteral("\"ONLY\"")) && !shown.contains(QStringLiteral("STALE")), qPrintable(shown));
}

void tst_CbmScreen::loadDialogue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("device");

    QTest::newRow("GAME from 8") << "GAME" << 8;
    // A name that looks like a place holder is shown as it is.
    QTest::newRow("50%1 OFF from 9") << "50%1 OFF" << 9;
}

void tst_CbmScreen::loadDialogue()
{
    QFETCH(QString, name);
    QFETCH(int, device);

    ScreenFixture fixture;
    fixture.folder().write(name, program(300, 7));
    MainWindow& window = fixture.window();
    window.drive().setDeviceNumber(static_cast<unsigned short>(device));
    CbmScreen* screen = fixture.screen();
    const QStringList boot = screenLines(screen);

    // The board's LOAD: open, size, two chunks of 256 (254 data bytes each at most), close.
    Channels hub;
    hub.changeNativeFSDirectory(QDir::currentPath()); // the folder the test stands in
    hub.setMountNotifyListener(&driveNotices(window));
    hub.processOpenCommand(0, name.toUtf8(), false);
    QCOMPARE(hub.openState(), Channels::FileReading);
    QStringList expected = boot.mid(0, boot.size() - 1);
    expected << QStringLiteral("LOAD\"%1\",%2").arg(name, QString::number(device)) << QString()
             << QStringLiteral("SEARCHING FOR ") + name << QStringLiteral("LOADING") << QString();
    QCOMPARE(screenLines(screen), expected);
    QVERIFY(!screen->isCursorShown());
    QVERIFY(screen->isPaintingHeld());
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QString());
    QVERIFY(fixture.progressText()->isEnabled());
    QVERIFY(fixture.progress()->isEnabled());
    QVERIFY(fixture.progress()->isVisible());
    QCOMPARE(fixture.progress()->maximum(), 300);
    QCOMPARE(fixture.progress()->value(), 0);

    hub.processGetOpenFileSize();
    hub.processReadFileRequest(256);
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: %1 (254 bytes)").arg(name));
    QCOMPARE(fixture.progress()->value(), 254);
    hub.processReadFileRequest(256);
    QTRY_COMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: %1 (300 bytes)").arg(name));
    QCOMPARE(fixture.progress()->value(), 300);

    hub.processCloseCommand();
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (%1 300 bytes)").arg(name));
    QVERIFY(!fixture.progress()->isEnabled());
    QVERIFY(fixture.progress()->isVisible());
    // The bar stays full at the end of the load.
    QCOMPARE(fixture.progress()->value(), 300);
    expected.last() = QStringLiteral("READY.");
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
    QVERIFY(screen->isCursorShown());
}

void tst_CbmScreen::saveDialogue()
{
    ScreenFixture fixture({{QStringLiteral("cbmMachine"), QStringLiteral("VIC 20")}});
    MainWindow& window = fixture.window();
    CbmScreen* screen = fixture.screen();
    const QStringList boot = screenLines(screen);

    Channels hub;
    hub.changeNativeFSDirectory(QDir::currentPath()); // the folder the test stands in
    hub.setOutput(&window.drive());
    hub.setMountNotifyListener(&driveNotices(window));
    hub.processOpenCommand(1, QByteArrayLiteral("0:NEW"), false);
    QCOMPARE(hub.openState(), Channels::FileWriting);
    QStringList expected = boot.mid(0, boot.size() - 1);
    expected << QStringLiteral("SAVE\"NEW\",8") << QString() << QStringLiteral("SAVING NEW") << QString();
    QCOMPARE(screenLines(screen), expected);
    QVERIFY(!screen->isCursorShown());
    QVERIFY(fixture.transferShown());
    QVERIFY(!fixture.progress()->isVisible());
    QVERIFY(fixture.progressText()->isEnabled());

    hub.processWriteFileRequest(program(200, 4));
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("SAVING: NEW (200 bytes)"));
    hub.processWriteFileRequest(program(90, 5));
    QTRY_COMPARE(fixture.progressText()->text(), QStringLiteral("SAVING: NEW (290 bytes)"));
    QVERIFY(!fixture.progress()->isVisible());

    hub.processCloseCommand();
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (NEW 290 bytes)"));
    QVERIFY(fixture.progress()->isVisible());
    QVERIFY(!fixture.progress()->isEnabled());
    QCOMPARE(fixture.progress()->value(), fixture.progress()->maximum());
    expected.last() = QStringLiteral("READY.");
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
    QVERIFY(screen->isCursorShown());
    QCOMPARE(fixture.folder().read(QStringLiteral("NEW")).size(), 290);
}

void tst_CbmScreen::progressShowsTheFinalCount()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    driveNotices(window).fileLoading(QStringLiteral("GAME"), 2540);
    for (int chunk = 0; chunk < 10; ++chunk)
        driveNotices(window).bytesRead(254);
    // Chunks in a burst are not drawn one by one, but the last count is drawn without waiting for the close.
    QTRY_COMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: GAME (2540 bytes)"));
    QCOMPARE(fixture.progress()->value(), 2540);

    // A load left part way keeps the bar where it stopped; the next load starts it from nothing.
    driveNotices(window).fileLoading(QStringLiteral("LONG"), 1000);
    driveNotices(window).bytesRead(254);
    driveNotices(window).fileClosed(QStringLiteral("LONG"));
    QTRY_COMPARE(fixture.progressText()->text(), QStringLiteral("READY. (LONG 254 bytes)"));
    QCOMPARE(fixture.progress()->maximum(), 1000);
    QCOMPARE(fixture.progress()->value(), 254);
    driveNotices(window).fileLoading(QStringLiteral("NEXT"), 500);
    QTRY_COMPARE(fixture.progress()->maximum(), 500);
    QCOMPARE(fixture.progress()->value(), 0);
}

namespace {
// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(const QList<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets) {
            widget->installEventFilter(this);
            m_counts.insert(widget, 0);
        }
    }
    int count(QWidget* widget) const { return m_counts.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            m_counts[widget] = m_counts.value(widget) + 1;
        }
        return false;
    }

private:
    QHash<QWidget*, int> m_counts;
};
} // namespace

void tst_CbmScreen::burstOfLoadsIsPaintedPaced()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    QVERIFY(QTest::qWaitFor([&] { return !fixture.screen()->isPaintingHeld(); }));
    QTest::qWait(60); // the window's first paints are over
    QWidget* screenView = fixture.screen()->viewport();
    const PaintCounter paints({screenView, fixture.progressText(), fixture.progress()});

    // A board's burst of short loads: open, three chunks, close, and a turn of the event loop after every
    // request, as the next request is read.
    constexpr int loads = 40;
    QElapsedTimer burst;
    burst.start();
    for (int load = 0; load < loads; ++load) {
        const QString name = QStringLiteral("GAME%1").arg(load);
        driveNotices(window).fileLoading(name, 700);
        QCoreApplication::processEvents();
        for (int chunk = 0; chunk < 3; ++chunk) {
            driveNotices(window).bytesRead(chunk < 2 ? 254 : 192);
            QCoreApplication::processEvents();
        }
        driveNotices(window).fileClosed(name);
        QCoreApplication::processEvents();
    }
    // At most one paint per interval (the first one at once), whatever the number of loads.
    const int most = int(burst.elapsed() / 50) + 2;
    for (QWidget* view : {screenView, static_cast<QWidget*>(fixture.progressText()),
                          static_cast<QWidget*>(fixture.progress())})
        QVERIFY2(paints.count(view) <= most, qPrintable(QStringLiteral("%1: %2 paints, at most %3 expected")
                                                            .arg(view->metaObject()->className())
                                                            .arg(paints.count(view))
                                                            .arg(most)));

    // Once the interval is over, the views show the end of the last load; the screen kept every load's lines.
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (GAME%1 700 bytes)").arg(loads - 1));
    QVERIFY(!fixture.progress()->isEnabled());
    QCOMPARE(fixture.progress()->value(), 700);
    QTRY_VERIFY(paints.count(screenView) >= 1);
    // The scroll bar, whose range grew with every line, shows it as a fresh paint of it does (once the paint
    // its release asked for has been made).
    QScrollBar* bar = fixture.screen()->verticalScrollBar();
    const QPoint at = bar->mapTo(&window, QPoint(0, 0));
    const auto onScreen = [&] {
        return window.windowHandle()->screen()->grabWindow(window.winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QTRY_COMPARE(onScreen(), bar->grab().toImage().convertToFormat(QImage::Format_RGB32));
    const QStringList lines = screenLines(fixture.screen());
    const int last = int(lines.lastIndexOf(QStringLiteral("READY.")));
    QVERIFY(last >= 4);
    QCOMPARE(lines.mid(last - 4, 5), QStringList({QStringLiteral("LOAD\"GAME%1\",8").arg(loads - 1), QString(),
                                                  QStringLiteral("SEARCHING FOR GAME%1").arg(loads - 1),
                                                  QStringLiteral("LOADING"), QStringLiteral("READY.")}));
    QCOMPARE(lines.at(last - 5), QStringLiteral("READY."));
}

void tst_CbmScreen::viewsWaitForAPauseOfTheBoard()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    CbmScreen* screen = fixture.screen();
    QVERIFY(fixture.transferShown());

    int count = 0;
    // Since the views were last shown, or since the transfer began: the window holds them no longer than
    // its longest hold.
    QElapsedTimer sinceShown;
    struct Shows {
        int all = 0;
        // Shown in a turn too short to be a pause of the board, before the longest hold was over: nothing
        // explains those. (A machine that stops the test for a millisecond makes a pause, and may.)
        int unexplained = 0;
        // Still held after twice the longest hold of busy turns since last shown: nothing explains those either.
        int overdue = 0;
    };
    // Chunk after chunk, a turn of the event loop after each, until the turns too short to be a pause add up
    // to the given time: a machine that stops the test now and then makes it run longer, not see less.
    const auto chunks = [&](int ms) {
        Shows shows;
        qint64 busyNs = 0;
        qint64 busySinceShownNs = 0;
        QElapsedTimer turn;
        QElapsedTimer all;
        all.start();
        while (busyNs < ms * qint64(1000000) && all.elapsed() < 20000) {
            turn.start();
            driveNotices(window).bytesRead(254);
            count += 254;
            const bool held = screen->isPaintingHeld();
            QCoreApplication::processEvents();
            const qint64 turnNs = turn.nsecsElapsed();
            if (turnNs < ScreenPane::boardPauseNs) {
                busyNs += turnNs;
                busySinceShownNs += turnNs;
            }
            if (held && !screen->isPaintingHeld()) {
                ++shows.all;
                if (turnNs < ScreenPane::boardPauseNs && sinceShown.elapsed() < ScreenPane::longestTransferViewsHoldMs)
                    ++shows.unexplained;
                sinceShown.start();
                busySinceShownNs = 0;
            } else if (screen->isPaintingHeld()
                       && busySinceShownNs > 2 * ScreenPane::longestTransferViewsHoldMs * qint64(1000000)) {
                ++shows.overdue;
                busySinceShownNs = 0;
            }
        }
        return shows;
    };
    // The views are due at once, but wait while the board asks for chunk after chunk.
    QTest::qWait(60);
    sinceShown.start();
    driveNotices(window).fileLoading(QStringLiteral("BUSY"), 60000);
    QCOMPARE(chunks(30).unexplained, 0);
    // Once it pauses they are shown, with the count as it is then (16 bits, as the row counts).
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: BUSY (%1 bytes)").arg(count % 65536));

    // A board that never pauses still sees them, if less often.
    sinceShown.start();
    const Shows neverPausing = chunks(450);
    QVERIFY(neverPausing.all >= 2);
    QCOMPARE(neverPausing.unexplained, 0);
    QCOMPARE(neverPausing.overdue, 0);
    driveNotices(window).fileClosed(QStringLiteral("BUSY"));
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (BUSY %1 bytes)").arg(count % 65536));
}

void tst_CbmScreen::transferCountWraps()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    driveNotices(window).fileLoading(QStringLiteral("BIG"), 65535);
    driveNotices(window).bytesRead(65000);
    driveNotices(window).bytesRead(600);
    // Drawn at most every 50 ms: the second count shows once that interval is over.
    QTRY_COMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: BIG (64 bytes)"));
    driveNotices(window).fileClosed(QStringLiteral("OTHER"));
    // The status row names the file whose transfer it counted.
    QVERIFY(fixture.transferShown());
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (BIG 64 bytes)"));
}

// ---- What reaches the screen --------------------------------------------------------------------------------

void tst_CbmScreen::screenPixels_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("frame");

    QTest::newRow("c64") << "C 64" << "vice" << QColor(0x35, 0x28, 0x79) << QColor(0x6c, 0x5e, 0xb5)
                         << QColor(0x6c, 0x5e, 0xb5);
    QTest::newRow("vic20") << "VIC 20" << "vice" << QColor(0xff, 0xff, 0xff) << QColor(0x35, 0x28, 0x79)
                           << QColor(0x70, 0xa4, 0xb2);
    QTest::newRow("c128-80") << "C 128 (80 Col)" << "frodo" << QColor(0, 0, 0) << QColor(0x00, 0xff, 0xcc)
                             << QColor(0, 0, 0);
}

void tst_CbmScreen::screenPixels()
{
    QFETCH(QString, machine);
    QFETCH(QString, palette);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QFETCH(QColor, frame);

    constexpr int border = 40;
    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine},
                           {QStringLiteral("emulatorPalette"), palette},
                           {QStringLiteral("cbmBorderWidth"), border}});
    fixture.folder().write(QStringLiteral("DEMO.D64"), demoDisk());
    MainWindow& window = fixture.window();
    window.resize(1000, 940);
    window.findChild<QSplitter*>(QStringLiteral("splitter"))->setSizes({220, 780});
    driveNotices(window).directoryChanged(fixture.folder().path());
    Channels hub;
    hub.changeNativeFSDirectory(QDir::currentPath()); // the folder the test stands in
    hub.setMountNotifyListener(&driveNotices(window));
    hub.processOpenCommand(0, QByteArrayLiteral("DEMO.D64"), true);
    window.screenPane().writeText(QStringLiteral("LOAD\"*\",8"));
    QCoreApplication::processEvents();

    CbmScreen* screen = fixture.screen();
    const QImage image = screen->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());
    const auto at = [&image](int x, int y) { return QColor(image.pixel(x, y)); };
    // The border all round, in the frame colour.
    for (const QPoint& p : {QPoint(2, 2), QPoint(image.width() - 3, image.height() - 3),
                            QPoint(image.width() / 2, 2), QPoint(2, image.height() / 2)})
        QCOMPARE(at(p.x(), p.y()), frame);

    // Inside, the screen's two colours and nothing between them; enough of the text colour to be glyphs.
    const QRect inner = screen->screenRect();
    QVERIFY(image.rect().contains(inner));
    int textPixels = 0;
    QSet<QRgb> colours;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            colours.insert(image.pixel(x, y));
            if (at(x, y) == text)
                ++textPixels;
        }
    }
    QCOMPARE(colours, QSet<QRgb>({background.rgb(), text.rgb()}));
    QVERIFY2(textPixels > 500, qPrintable(QString::number(textPixels)));

    const QString folder = qEnvironmentVariable("VELDRIN_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(window.grab().save(QDir(folder).filePath(QStringLiteral("screenshot-%1.png").arg(QTest::currentDataTag()))));
    }
}

void tst_CbmScreen::defaultSizeShowsAWholeScreen()
{
    // The window as it first opens, without a stored geometry.
    SettingsStore store;
    FolderFixture folder;
    store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    store.set(QStringLiteral("imageDirectory"), folder.path());
    folder.write(QStringLiteral("DEMO.D64"), demoDisk());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    QTRY_VERIFY(window.imageListPane().isCurrent());
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.findChild<QPushButton*>(QStringLiteral("mountSelected"))->click();

    auto* screen = window.findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    // All 25 rows inside the view, at a whole-number scale, with the listing's header on top.
    QVERIFY2(screen->viewport()->rect().contains(screen->screenRect()),
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(screen->screenRect().width()).arg(screen->screenRect().height())
                            .arg(screen->viewport()->width()).arg(screen->viewport()->height())));
    QVERIFY(screen->scale() >= 1);
    QVERIFY(screen->grid().lineText(screen->firstLineInView()).startsWith(QStringLiteral("0 \"VELDRIN DEMO")));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(), QStringLiteral("DEMO.D64"));
}

QTEST_MAIN(tst_CbmScreen)
#include "tst_cbmscreen.moc"
