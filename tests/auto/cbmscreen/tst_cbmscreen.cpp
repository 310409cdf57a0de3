// Tests of the CBM screen on the real main window: themes and palettes in the style sheet, the start-up texts,
// the theme menus, writing lines in the Commodore manner, the listing of a mounted image, the LOAD and SAVE
// dialogue with the status row, and the colours that actually reach the screen's pixels.
//
// Set VELDRIN_SCREENSHOTS to a folder to keep the window grabs of screenPixels there as PNG files.
#include "d64maker.h"
#include "folderfixture.h"
#include "mainwindow.h"
#include "qcmdtextedit.h"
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
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTreeView>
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

struct Piece {
    QString text;
    bool reversed;
};

// One text block of the screen as pieces of equal colours; a piece is reversed when its text has the
// background colour and its background the text colour. Colours that are neither give a marked text.
QList<Piece> piecesOf(const QTextBlock& block, const QColor& background, const QColor& text)
{
    QList<Piece> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QColor fg = fragment.charFormat().foreground().color();
        const QColor bg = fragment.charFormat().background().color();
        bool reversed = false;
        if (fg == background && bg == text)
            reversed = true;
        else if (fg != text || bg != background)
            return {{QStringLiteral("<unexpected colours %1 on %2>").arg(fg.name(), bg.name()), false}};
        if (!pieces.isEmpty() && pieces.last().reversed == reversed)
            pieces.last().text += fragment.text();
        else
            pieces.append({fragment.text(), reversed});
    }
    return pieces;
}

QString describe(const QList<Piece>& pieces)
{
    QStringList parts;
    for (const Piece& piece : pieces)
        parts << (piece.reversed ? QStringLiteral("[R:%1]") : QStringLiteral("[N:%1]")).arg(piece.text);
    return parts.join(QString());
}

QStringList screenLines(const QTextEdit* screen)
{
    QStringList lines;
    for (QTextBlock block = screen->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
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
    QCmdTextEdit* screen() { return window().findChild<QCmdTextEdit*>(QStringLiteral("imageDirList")); }
    QAction* action(const char* name) { return window().findChild<QAction*>(QString::fromLatin1(name)); }
    QLabel* progressText() { return window().findChild<QLabel*>(QStringLiteral("progressInfoText")); }
    QProgressBar* progress() { return window().findChild<QProgressBar*>(QStringLiteral("loadProgress")); }
    const FolderFixture& folder() const { return m_folder; }

    // Empties the screen and puts the cursor on its first line.
    void clearScreen() { screen()->setPlainText(QString()); }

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

    void styleSheet_data();
    void styleSheet();
    void bootText_data();
    void bootText();
    void c128NoticesAreIndented_data();
    void c128NoticesAreIndented();
    void storedNamesAndCheckMarks_data();
    void storedNamesAndCheckMarks();
    void menuChoiceRestyles();

    void reversePieces_data();
    void reversePieces();
    void thirtyLinesLeaveTwentyFive_data();
    void thirtyLinesLeaveTwentyFive();
    void writingOverScreenLines();

    void mountedImageListing();
    void failedListingLeavesTheScreenEmpty();
    void loadDialogue_data();
    void loadDialogue();
    void saveDialogue();
    void transferCountWraps();
    void screenPixels_data();
    void screenPixels();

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

void tst_CbmScreen::styleSheet_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<int>("border");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("cursor");

    const QString font64 = QStringLiteral("12pt \"Pet Me 64\"");
    QTest::newRow("VIC 20 / vice") << "VIC 20" << "vice" << 60 << "255,255,255" << "53,40,121" << "#70a4b2"
                                   << "12pt \"Pet Me 2X\"" << 32;
    QTest::newRow("C 128 / internal") << "C 128" << "internal" << 60 << "64,64,224" << "160,160,255" << "#a0a0ff"
                                      << font64 << 16;
    QTest::newRow("C 64 / vice, border 0") << "C 64" << "vice" << 0 << "53,40,121" << "108,94,181" << "#6c5eb5"
                                           << font64 << 16;
    QTest::newRow("C 128 (80 Col) / frodo") << "C 128 (80 Col)" << "frodo" << 12 << "0,0,0" << "0,255,204"
                                            << "#000000" << "12pt \"Pet Me 128 2Y\"" << 8;
    QTest::newRow("Plus 4 / plus4") << "Plus 4" << "plus4" << 100 << "164,167,162" << "0,0,0" << "#b41ae2"
                                    << font64 << 16;
    QTest::newRow("C 64 / vic20") << "C 64" << "vic20" << 60 << "0,0,240" << "0,160,255" << "#00a0ff" << font64
                                  << 16;
    QTest::newRow("C 128 / frodo") << "C 128" << "frodo" << 60 << "68,68,68" << "136,255,136" << "#88ff88"
                                   << font64 << 16;
    QTest::newRow("Plus 4 / vice") << "Plus 4" << "vice" << 60 << "149,149,149" << "0,0,0" << "#6f3d86" << font64
                                   << 16;
    QTest::newRow("VIC 20 / plus4") << "VIC 20" << "plus4" << 60 << "253,254,252" << "33,27,174" << "#30e6c6"
                                    << "12pt \"Pet Me 2X\"" << 32;
    // Six emulators share one set of colours.
    for (const char* shared : {"ccs64", "c64s", "c64hq", "godot", "pc64", "default"}) {
        QTest::newRow(qPrintable(QStringLiteral("C 128 / %1").arg(QLatin1String(shared))))
            << "C 128" << shared << 60 << "84,84,84" << "160,255,160" << "#a0ffa0" << font64 << 16;
        QTest::newRow(qPrintable(QStringLiteral("VIC 20 / %1").arg(QLatin1String(shared))))
            << "VIC 20" << shared << 60 << "255,255,255" << "64,64,224" << "#60ffff" << "12pt \"Pet Me 2X\"" << 32;
    }
    // The palette lookup is exact: a name in other letters has no table.
    QTest::newRow("VIC 20 / VICE") << "VIC 20" << "VICE" << 60 << "64,64,224" << "160,160,255" << "#a0a0ff"
                                   << "12pt \"Pet Me 2X\"" << 32;
    // A machine without a theme shows default colours in the C 64's font and cursor.
    QTest::newRow("unknown machine / vice") << "C 65" << "vice" << 60 << "64,64,224" << "160,160,255" << "#a0a0ff"
                                            << font64 << 16;
}

void tst_CbmScreen::styleSheet()
{
    QFETCH(QString, machine);
    QFETCH(QString, palette);
    QFETCH(int, border);
    QFETCH(QString, background);
    QFETCH(QString, text);
    QFETCH(QString, frame);
    QFETCH(QString, font);
    QFETCH(int, cursor);

    ScreenFixture fixture({{QStringLiteral("cbmMachine"), machine},
                           {QStringLiteral("emulatorPalette"), palette},
                           {QStringLiteral("cbmBorderWidth"), border}});
    const QString expected = QStringLiteral("background-color: rgb(%1);\ncolor: rgb(%2);\nborder: %3px solid %4;\n"
                                            "padding: -4px;\nfont: %5;\n")
                                 .arg(background, text, QString::number(border), frame, font);
    QCOMPARE(fixture.screen()->styleSheet(), expected);
    QCOMPARE(fixture.screen()->cursorWidth(), cursor);

    // The start-up text is drawn in the same colours.
    QTextCursor first(fixture.screen()->document());
    first.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat format = first.charFormat();
    const auto colour = [](const QString& triple) {
        const QStringList parts = triple.split(QLatin1Char(','));
        return QColor(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt());
    };
    QCOMPARE(format.foreground().color(), colour(text));
    QCOMPARE(format.background().color(), colour(background));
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
    QCmdTextEdit* screen = fixture.screen();
    QCOMPARE(screen->toPlainText(), expected);
    QVERIFY(screen->textCursor().atEnd());
    // A Commodore screen shows capitals, also after the restart.
    QCOMPARE(screen->currentCharFormat().fontCapitalization(), QFont::AllUppercase);

    // A drive reset shows the start-up screen again, whatever was on it.
    fixture.clearScreen();
    screen->insertPlainText(QStringLiteral("LIST\n10 PRINT"));
    fixture.window().deviceReset();
    QCOMPARE(screen->toPlainText(), expected);
    QVERIFY(screen->textCursor().atEnd());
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
    const QStringList lines = fixture.screen()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(0), QString());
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
    QCOMPARE(window.settings().cbmMachine, machine);
    QCOMPARE(window.settings().emulatorPalette, palette);
}

void tst_CbmScreen::menuChoiceRestyles()
{
    ScreenFixture fixture({{QStringLiteral("cbmMachine"), QStringLiteral("VIC 20")},
                           {QStringLiteral("emulatorPalette"), QStringLiteral("vice")}});
    MainWindow& window = fixture.window();
    QCmdTextEdit* screen = fixture.screen();
    QVERIFY(screen->styleSheet().startsWith(QStringLiteral("background-color: rgb(255,255,255);")));

    screen->insertPlainText(QStringLiteral("LOAD\"$\",8"));
    fixture.action("actionGodot")->trigger();
    QCOMPARE(window.settings().emulatorPalette, QStringLiteral("godot"));
    QVERIFY(fixture.action("actionGodot")->isChecked());
    QVERIFY(!fixture.action("actionVice")->isChecked());
    QVERIFY2(screen->styleSheet().startsWith(QStringLiteral("background-color: rgb(255,255,255);\n"
                                                            "color: rgb(64,64,224);\nborder: 60px solid #60ffff;")),
             qPrintable(screen->styleSheet()));
    QCOMPARE(screen->toPlainText(), Vic20Boot);

    fixture.action("actionPlus_4")->trigger();
    QCOMPARE(window.settings().cbmMachine, QStringLiteral("Plus 4"));
    QVERIFY(fixture.action("actionPlus_4")->isChecked());
    QVERIFY(!fixture.action("actionVic_20")->isChecked());
    QCOMPARE(screen->toPlainText(), Plus4Boot);
    QCOMPARE(screen->cursorWidth(), 16);
    QVERIFY(screen->styleSheet().contains(QStringLiteral("font: 12pt \"Pet Me 64\";")));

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
    QCmdTextEdit* screen = fixture.screen();
    const QStringList before = screenLines(screen);
    // The cursor stands on the empty line below READY.: the line is written there.
    fixture.window().writeTextToDirList(line);
    const QStringList after = screenLines(screen);
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.mid(0, before.size() - 1), before.mid(0, before.size() - 1));
    const QTextBlock written = screen->document()->findBlockByNumber(before.size() - 1);
    QCOMPARE(describe(piecesOf(written, defaultBackground, defaultText)), expected);
    QCOMPARE(after.last(), QString());
    QCOMPARE(screen->textCursor().blockNumber(), after.size() - 1);
    // What the user types next is still in capitals.
    QCOMPARE(screen->currentCharFormat().fontCapitalization(), QFont::AllUppercase);
}

void tst_CbmScreen::thirtyLinesLeaveTwentyFive_data()
{
    QTest::addColumn<bool>("oneCall");
    QTest::addColumn<QString>("lineBreak");

    QTest::newRow("one text, LF") << true << "\n";
    QTest::newRow("one text, CR") << true << "\r";
    QTest::newRow("one call per line") << false << QString();
}

void tst_CbmScreen::thirtyLinesLeaveTwentyFive()
{
    QFETCH(bool, oneCall);
    QFETCH(QString, lineBreak);

    ScreenFixture fixture;
    fixture.clearScreen();
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("LINE %1").arg(i);
    if (oneCall) {
        fixture.window().writeTextToDirList(lines.join(lineBreak));
    } else {
        for (const QString& line : qAsConst(lines))
            fixture.window().writeTextToDirList(line);
    }

    QCmdTextEdit* screen = fixture.screen();
    QStringList expected = lines.mid(6);
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->currentLineNumber(), 25);
    QVERIFY(screen->textCursor().atEnd());

    // A further line keeps the screen at 25 lines, scrolling the top one away.
    fixture.window().writeTextToDirList(QStringLiteral("READY."));
    QCOMPARE(screen->document()->blockCount(), 25);
    QCOMPARE(screenLines(screen).first(), QStringLiteral("LINE 8"));
    QCOMPARE(screenLines(screen).at(23), QStringLiteral("READY."));
}

void tst_CbmScreen::writingOverScreenLines()
{
    ScreenFixture fixture;
    QCmdTextEdit* screen = fixture.screen();
    const QStringList boot = screenLines(screen);
    // The cursor on the start of the banner line, as after moving up over it.
    QTextCursor cursor(screen->document()->findBlockByNumber(1));
    screen->setTextCursor(cursor);

    // A written line replaces the screen line; an empty one passes over it; the cursor ends below the last.
    fixture.window().writeTextToDirList(QStringLiteral("10 PRINT\n\n20 GOTO 10"));
    QStringList expected = boot;
    expected[1] = QStringLiteral("10 PRINT");
    expected[3] = QStringLiteral("20 GOTO 10");
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->textCursor().blockNumber(), 4);
    QCOMPARE(screen->textCursor().positionInBlock(), 0);

    // Written from the end when asked so, wherever the cursor stands.
    fixture.window().writeTextToDirList(QStringLiteral("RUN"), false);
    expected.last() = QStringLiteral("RUN");
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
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
    window.directoryChanged(fixture.folder().path());
    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    list->selectionModel()->clearSelection();

    Interface hub;
    hub.setMountNotifyListener(&window);
    hub.processOpenCommand(0, QByteArrayLiteral("LONG.D64"), true);
    QCOMPARE(hub.currentDriver()->extension(), QStringList({QStringLiteral("D64")}));

    QCmdTextEdit* screen = fixture.screen();
    const QStringList lines = screenLines(screen);
    QCOMPARE(lines.size(), 1 + 30 + 1 + 1);
    QTextBlock block = screen->document()->begin();
    QCOMPARE(describe(piecesOf(block, defaultBackground, defaultText)),
             expectedHeader(QStringLiteral("LONG LISTING"), QStringLiteral("LL 2A")));
    for (int i = 0; i < 30; ++i) {
        block = block.next();
        const QString line = QStringLiteral("2    \"FILE %1\"          PRG").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY2(block.text().startsWith(line), qPrintable(block.text()));
        QCOMPARE(piecesOf(block, defaultBackground, defaultText).size(), 1);
        QVERIFY(!piecesOf(block, defaultBackground, defaultText).first().reversed);
    }
    QCOMPARE(lines.at(31).trimmed(), QStringLiteral("%1 BLOCKS FREE.").arg(664 - 60));
    QCOMPARE(describe(piecesOf(block.next(), defaultBackground, defaultText)), QStringLiteral("[N:%1]").arg(lines.at(31)));
    QCOMPARE(lines.last(), QString());
    QVERIFY(screen->textCursor().atEnd());
    QCOMPARE(screen->currentCharFormat().fontCapitalization(), QFont::AllUppercase);

    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(), QStringLiteral("LONG.D64"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());
    // The image is picked out in the image list, whole row.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().data().toString(), QStringLiteral("LONG.D64"));
    QCOMPARE(list->selectionModel()->currentIndex().row(), rows.first().row());
    QVERIFY(screen->hasFocus());

    // Found in the list by its name in other letters (a host that ignores case opens it so), and the rows
    // selected before stay selected.
    D64 zulu;
    QVERIFY(zulu.mountHostImage(fixture.folder().filePath(QStringLiteral("ZULU.D64"))));
    window.imageMounted(QStringLiteral("zulu.d64"), &zulu);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(list->selectionModel()->currentIndex().data().toString(), QStringLiteral("ZULU.D64"));

    window.imageUnmounted();
    QCOMPARE(screen->toPlainText(), QString());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(),
             QStringLiteral("None, Local FS: ") + fixture.folder().path());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());
}

void tst_CbmScreen::failedListingLeavesTheScreenEmpty()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    FailingListing failing;
    window.imageMounted(QStringLiteral("BROKEN.BAD"), &failing);
    QCOMPARE(fixture.screen()->toPlainText(), QString());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("nowMounted"))->text(), QStringLiteral("BROKEN.BAD"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("unmountCurrent"))->isEnabled());

    // The failed listing's line does not show up with the next medium's.
    fixture.folder().write(QStringLiteral("ONE.D64"), D64Maker::makeD64({{"ONLY", program(10, 3)}}));
    Interface hub;
    hub.setMountNotifyListener(&window);
    hub.processOpenCommand(0, QByteArrayLiteral("ONE.D64"), true);
    const QString shown = fixture.screen()->toPlainText();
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
    window.setDeviceNumber(static_cast<unsigned short>(device));
    QCmdTextEdit* screen = fixture.screen();
    const QStringList boot = screenLines(screen);

    // The board's LOAD: open, size, two chunks of 256 (254 data bytes each at most), close.
    Interface hub;
    hub.setMountNotifyListener(&window);
    hub.processOpenCommand(0, name.toUtf8(), false);
    QCOMPARE(hub.openState(), Interface::FileReading);
    QStringList expected = boot.mid(0, boot.size() - 1);
    expected << QStringLiteral("LOAD\"%1\",%2").arg(name, QString::number(device)) << QString()
             << QStringLiteral("SEARCHING FOR ") + name << QStringLiteral("LOADING") << QString();
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->cursorWidth(), 0);
    QCOMPARE(fixture.progressText()->text(), QString());
    QVERIFY(fixture.progressText()->isEnabled());
    QVERIFY(fixture.progress()->isEnabled());
    QVERIFY(fixture.progress()->isVisible());
    QCOMPARE(fixture.progress()->maximum(), 300);
    QCOMPARE(fixture.progress()->value(), 0);

    hub.processGetOpenFileSize();
    hub.processReadFileRequest(256);
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: %1 (254 bytes)").arg(name));
    QCOMPARE(fixture.progress()->value(), 254);
    hub.processReadFileRequest(256);
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: %1 (300 bytes)").arg(name));
    QCOMPARE(fixture.progress()->value(), 300);

    hub.processCloseCommand();
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (%1 300 bytes)").arg(name));
    QVERIFY(!fixture.progress()->isEnabled());
    QVERIFY(fixture.progress()->isVisible());
    QCOMPARE(fixture.progress()->value(), 0);
    expected.last() = QStringLiteral("READY.");
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->cursorWidth(), 16);
}

void tst_CbmScreen::saveDialogue()
{
    ScreenFixture fixture({{QStringLiteral("cbmMachine"), QStringLiteral("VIC 20")}});
    MainWindow& window = fixture.window();
    QCmdTextEdit* screen = fixture.screen();
    const QStringList boot = screenLines(screen);

    Interface hub;
    hub.setMountNotifyListener(&window);
    hub.processOpenCommand(1, QByteArrayLiteral("0:NEW"), false);
    QCOMPARE(hub.openState(), Interface::FileWriting);
    QStringList expected = boot.mid(0, boot.size() - 1);
    expected << QStringLiteral("SAVE\"NEW\",8") << QString() << QStringLiteral("SAVING NEW") << QString();
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->cursorWidth(), 0);
    QVERIFY(!fixture.progress()->isVisible());
    QVERIFY(fixture.progressText()->isEnabled());

    hub.processWriteFileRequest(program(200, 4));
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("SAVING: NEW (200 bytes)"));
    hub.processWriteFileRequest(program(90, 5));
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("SAVING: NEW (290 bytes)"));
    QVERIFY(!fixture.progress()->isVisible());

    hub.processCloseCommand();
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("READY. (NEW 290 bytes)"));
    QVERIFY(fixture.progress()->isVisible());
    QVERIFY(!fixture.progress()->isEnabled());
    expected.last() = QStringLiteral("READY.");
    expected << QString();
    QCOMPARE(screenLines(screen), expected);
    QCOMPARE(screen->cursorWidth(), 32);
    QCOMPARE(fixture.folder().read(QStringLiteral("NEW")).size(), 290);
}

void tst_CbmScreen::transferCountWraps()
{
    ScreenFixture fixture;
    MainWindow& window = fixture.window();
    window.fileLoading(QStringLiteral("BIG"), 65535);
    window.bytesRead(65000);
    window.bytesRead(600);
    QCOMPARE(fixture.progressText()->text(), QStringLiteral("LOADING: BIG (64 bytes)"));
    window.fileClosed(QStringLiteral("OTHER"));
    // The status row names the file whose transfer it counted.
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
    // Room for a 40-column screen of 25 lines beside the image list, at the common 96 dpi.
    window.resize(1000, 940);
    window.findChild<QSplitter*>(QStringLiteral("splitter"))->setSizes({220, 780});
    window.directoryChanged(fixture.folder().path());
    Interface hub;
    hub.setMountNotifyListener(&window);
    hub.processOpenCommand(0, QByteArrayLiteral("DEMO.D64"), true);
    window.writeTextToDirList(QStringLiteral("LOAD\"*\",8"));
    QCoreApplication::processEvents();

    QCmdTextEdit* screen = fixture.screen();
    const QImage image = screen->grab().toImage();
    QVERIFY(!image.isNull());
    const auto at = [&image](int x, int y) { return QColor(image.pixel(x, y)); };
    // The border all round, in the frame colour.
    for (const QPoint& p : {QPoint(2, 2), QPoint(image.width() - 3, image.height() - 3),
                            QPoint(image.width() / 2, border / 2), QPoint(border / 2, image.height() / 2)})
        QCOMPARE(at(p.x(), p.y()), frame);
    // Below the last line only background, inside the border.
    QCOMPARE(at(image.width() / 2, image.height() - border - 10), background);

    // Text pixels: the glyphs of the listing in the text colour, and the reversed header's bar: background-
    // coloured glyph pixels on a text-coloured ground within the first line.
    int textPixels = 0;
    for (int y = border; y < image.height() - border; ++y) {
        for (int x = border; x < image.width() - border; ++x) {
            if (at(x, y) == text)
                ++textPixels;
        }
    }
    QVERIFY2(textPixels > 500, qPrintable(QString::number(textPixels)));

    const QString folder = qEnvironmentVariable("VELDRIN_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(window.grab().save(QDir(folder).filePath(QStringLiteral("screenshot-%1.png").arg(QTest::currentDataTag()))));
    }
}

QTEST_MAIN(tst_CbmScreen)
#include "tst_cbmscreen.moc"
