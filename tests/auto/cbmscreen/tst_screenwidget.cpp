// Tests of the CBM character screen on its own: where written, wrapped and scrolled text lands in the grid, the
// bounded scroll-back, the glyph source, the whole-number scale chosen for a size, the pixels that reach the
// widget (two colours, no smoothing, aspect kept), and the screen editor's keys.
#include "cbmglyphs.h"
#include "cbmscreen.h"
#include "screengrid.h"

#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QChar upArrow(CbmScreen::upArrowGlyph);
const QChar leftArrow(CbmScreen::leftArrowGlyph);

// Text of the grid's screen rows, trailing empty rows left out.
QStringList rows(const ScreenGrid& grid)
{
    QStringList shown = grid.screenRows();
    while (!shown.isEmpty() && shown.last().isEmpty())
        shown.removeLast();
    return shown;
}

QString x(int count, char c = 'X')
{
    return QString(count, QLatin1Char(c));
}

// The colours of the image inside a rectangle.
QSet<QRgb> coloursIn(const QImage& image, const QRect& rect)
{
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            colours.insert(image.pixel(x, y) | 0xff000000u);
    }
    return colours;
}
} // namespace

class tst_ScreenWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void printing_data();
    void printing();
    void scrollingKeepsABoundedHistory();
    void logicalLinesAcrossRows();
    void editingWithinALogicalLine();

    void glyphSource();
    void glyphSourceErrors();

    void scaleForASize_data();
    void scaleForASize();
    void pixelsAreSharp_data();
    void pixelsAreSharp();
    void sizeHintGivesTwiceTheResolution_data();
    void sizeHintGivesTwiceTheResolution();
    void cursorBlinksInTheTextColour();
    void scrollBack();
    void scrollBarFollowsOnceLetGo();

    void issuedLine_data();
    void issuedLine();
    void arrowKeysShowTheirGlyphs();
    void returnAboveTheLastLineReissues();
    void cursorKeysAndScrolling();
    void escapeStaysOnTheScreen();
};

void tst_ScreenWidget::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

// ---- The grid ---------------------------------------------------------------------------------------------

void tst_ScreenWidget::printing_data()
{
    QTest::addColumn<QStringList>("lines"); // each printed, then RETURN
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("history");

    QTest::newRow("short lines") << QStringList{"AB", "CD"} << QStringList{"AB", "CD"} << 2 << 0;
    QTest::newRow("a line filling a row leaves no empty row") << QStringList{x(10), "B"}
                                                              << QStringList{x(10), "B"} << 2 << 0;
    QTest::newRow("a longer line goes on in the next row") << QStringList{x(12), "B"}
                                                           << QStringList{x(10), "XX", "B"} << 3 << 0;
    QTest::newRow("an empty line passes a row") << QStringList{"A", "", "B"} << QStringList{"A", "", "B"} << 3 << 0;
    QTest::newRow("below the last row the screen scrolls")
        << QStringList{"1", "2", "3", "4", "5", "6"} << QStringList{"4", "5", "6"} << 3 << 3;
    QTest::newRow("a wrap on the last row scrolls") << QStringList{"1", "2", "3", x(15)}
                                                    << QStringList{"3", x(10), x(5)} << 3 << 2;
}

void tst_ScreenWidget::printing()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QFETCH(int, cursorRow);
    QFETCH(int, history);

    ScreenGrid grid(10, 4);
    for (const QString& line : qAsConst(lines)) {
        grid.print(line);
        grid.newLine();
    }
    QCOMPARE(rows(grid), expected);
    QCOMPARE(grid.cursorRow(), cursorRow);
    QCOMPARE(grid.cursorColumn(), 0);
    QCOMPARE(grid.historyLines(), history);
}

void tst_ScreenWidget::scrollingKeepsABoundedHistory()
{
    ScreenGrid grid(40, 25);
    const int printed = ScreenGrid::historyLimit + 200;
    for (int i = 0; i < printed; ++i) {
        grid.print(QStringLiteral("LINE %1").arg(i), i % 2 == 1);
        grid.newLine();
    }
    QCOMPARE(grid.historyLines(), ScreenGrid::historyLimit);
    // The newest lines on the screen, the cursor on the empty last row; the oldest kept above.
    QCOMPARE(grid.rowText(23), QStringLiteral("LINE %1").arg(printed - 1));
    QCOMPARE(grid.rowText(24), QString());
    QCOMPARE(grid.cursorRow(), 24);
    const int oldest = printed - 24 - ScreenGrid::historyLimit;
    QCOMPARE(grid.lineText(0), QStringLiteral("LINE %1").arg(oldest));
    // The reverse flag travels with the line into the history.
    QCOMPARE(grid.cellAt(0, 0).reversed, oldest % 2 == 1);
    QCOMPARE(grid.cellAt(1, 0).reversed, oldest % 2 == 0);
    QCOMPARE(grid.scrollCount(), static_cast<quint64>(printed - 24));

    grid.clearScreen();
    QCOMPARE(rows(grid), QStringList());
    QCOMPARE(grid.historyLines(), ScreenGrid::historyLimit);
    grid.clearAll();
    QCOMPARE(grid.historyLines(), 0);
}

void tst_ScreenWidget::logicalLinesAcrossRows()
{
    ScreenGrid grid(10, 5);
    grid.print(QStringLiteral("LOAD\"A VERY LONG NAME\",8"));
    QCOMPARE(rows(grid), QStringList({"LOAD\"A VER", "Y LONG NAM", "E\",8"}));
    QVERIFY(!grid.isContinued(0));
    QVERIFY(grid.isContinued(1));
    QVERIFY(grid.isContinued(2));
    // The whole logical line, from any of its rows.
    grid.setCursor(1, 3);
    QCOMPARE(grid.logicalLineText(), QStringLiteral("LOAD\"A VERY LONG NAME\",8"));
    // RETURN goes below the logical line, not into its next row.
    grid.newLine();
    QCOMPARE(grid.cursorRow(), 3);
    QCOMPARE(grid.logicalLines(), QStringList({"LOAD\"A VERY LONG NAME\",8", QString()}));

    // A written line replaces the whole logical line it lands on.
    grid.setCursor(2, 0);
    grid.clearLogicalLine();
    QCOMPARE(grid.cursorRow(), 0);
    grid.print(QStringLiteral("RUN"));
    QCOMPARE(rows(grid), QStringList({"RUN"}));
    QVERIFY(!grid.isContinued(1));
}

void tst_ScreenWidget::editingWithinALogicalLine()
{
    ScreenGrid grid(6, 4);
    grid.print(QStringLiteral("ABCDEFGH"));
    QCOMPARE(rows(grid), QStringList({"ABCDEF", "GH"}));
    // DEL at the start of the second row takes the last character of the first; the rest moves left.
    grid.setCursor(1, 0);
    grid.deleteLeft();
    QCOMPARE(rows(grid), QStringList({"ABCDEG", "H"}));
    QCOMPARE(grid.cursorRow(), 0);
    QCOMPARE(grid.cursorColumn(), 5);
    // INST opens a blank, moving the rest right across the row boundary.
    grid.setCursor(0, 1);
    grid.insertBlank();
    QCOMPARE(grid.logicalLineText(), QStringLiteral("A BCDEGH"));
    // DEL at the start of a logical line does nothing.
    grid.setCursor(0, 0);
    grid.deleteLeft();
    QCOMPARE(grid.logicalLineText(), QStringLiteral("A BCDEGH"));
    // Typing in the last column moves the cursor on at once, linking the next row.
    grid.setCursor(3, 5);
    grid.type(U'Z');
    QCOMPARE(grid.cursorColumn(), 0);
    QCOMPARE(grid.historyLines(), 1);
    QVERIFY(grid.isContinued(3));
}

// ---- Glyphs -----------------------------------------------------------------------------------------------

void tst_ScreenWidget::glyphSource()
{
    const CbmGlyphs& glyphs = CbmGlyphs::embedded();
    QCOMPARE(glyphs.errors(), 0);
    QVERIFY2(glyphs.size() > 120, qPrintable(QString::number(glyphs.size())));
    for (const char32_t code : {U'A', U'0', U'$', U'"', char32_t(CbmScreen::leftArrowGlyph), char32_t(0x2190)})
        QVERIFY(glyphs.contains(code));
    // An alias shows the glyph it names; a space is dark; a missing character is a hollow box.
    QCOMPARE(glyphs.glyph(0x2190), glyphs.glyph(CbmScreen::leftArrowGlyph));
    QCOMPARE(glyphs.glyph(U' '), CbmGlyphs::Bitmap{});
    QCOMPARE(glyphs.glyph(0x4E00), (CbmGlyphs::Bitmap{0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00}));
}

void tst_ScreenWidget::glyphSourceErrors()
{
    const QByteArray source = "# comment\n"
                              "U+0041 A\n##......\n.#......\n........\n........\n........\n........\n........\n#......#\n"
                              "U+0042 B\n##......\n"               // too few rows
                              "U+0043 C\n##......\n.#......\n........\nxxxxxxxx\n........\n........\n........\n........\n"
                              "U+0061 = U+0041\n"
                              "U+0062 = U+0099\n"                  // alias of nothing
                              "nonsense\n";
    const CbmGlyphs glyphs = CbmGlyphs::parse(source);
    QCOMPARE(glyphs.glyph(U'A'), (CbmGlyphs::Bitmap{0xC0, 0x40, 0, 0, 0, 0, 0, 0x81}));
    QCOMPARE(glyphs.glyph(U'a'), glyphs.glyph(U'A'));
    QVERIFY(!glyphs.contains(U'C'));
    QVERIFY(!glyphs.contains(U'b'));
    QVERIFY(glyphs.errors() >= 4);
}

// ---- Scale and pixels -------------------------------------------------------------------------------------

void tst_ScreenWidget::scaleForASize_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("scale");

    QTest::newRow("40 columns, exactly scale 1") << 40 << QSize(320, 200) << 0 << 1;
    QTest::newRow("40 columns, one pixel short of scale 2") << 40 << QSize(639, 400) << 0 << 1;
    QTest::newRow("40 columns, scale 2") << 40 << QSize(640, 400) << 0 << 2;
    QTest::newRow("40 columns, height decides") << 40 << QSize(2000, 610) << 0 << 3;
    QTest::newRow("40 columns, the border is kept") << 40 << QSize(740, 500) << 50 << 2;
    QTest::newRow("40 columns, too small: still 1") << 40 << QSize(100, 100) << 20 << 1;
    QTest::newRow("VIC-20, wide pixels") << 22 << QSize(704, 368) << 0 << 2;
    QTest::newRow("VIC-20, one short") << 22 << QSize(703, 368) << 0 << 1;
    QTest::newRow("80 columns, half width") << 80 << QSize(1280, 800) << 0 << 2;
    QTest::newRow("80 columns, one short") << 80 << QSize(1279, 800) << 0 << 1;
    QTest::newRow("80 columns, the border gives way") << 80 << QSize(660, 410) << 40 << 1;
    QTest::newRow("80 columns, too low for 400: own resolution") << 80 << QSize(700, 399) << 0 << 0;
    QTest::newRow("VIC-20, too narrow: own resolution") << 22 << QSize(300, 400) << 0 << 0;
}

void tst_ScreenWidget::scaleForASize()
{
    QFETCH(int, columns);
    QFETCH(QSize, area);
    QFETCH(int, border);
    QFETCH(int, scale);
    const CbmScreen::Format format = columns == 22   ? CbmScreen::formatVic20
                                     : columns == 80 ? CbmScreen::format80
                                                     : CbmScreen::format40;
    QCOMPARE(CbmScreen::scaleFor(area, format, border), scale);
}

void tst_ScreenWidget::pixelsAreSharp_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("scale");

    QTest::newRow("40 columns at 2") << 40 << QSize(700, 450) << 2;
    QTest::newRow("40 columns at 3, wide window") << 40 << QSize(1400, 640) << 3;
    QTest::newRow("VIC-20 at 2") << 22 << QSize(760, 400) << 2;
    QTest::newRow("80 columns at 1") << 80 << QSize(700, 420) << 1;
    QTest::newRow("80 columns at its own resolution") << 80 << QSize(700, 300) << 0;
}

void tst_ScreenWidget::pixelsAreSharp()
{
    QFETCH(int, columns);
    QFETCH(QSize, size);
    QFETCH(int, scale);

    const CbmScreen::Format format = columns == 22   ? CbmScreen::formatVic20
                                     : columns == 80 ? CbmScreen::format80
                                                     : CbmScreen::format40;
    const QColor background(0x35, 0x28, 0x79);
    const QColor text(0x6c, 0x5e, 0xb5);
    const QColor border(0x70, 0xa4, 0xb2);
    CbmScreen screen;
    screen.setFormat(format);
    screen.setColours(background, text, border);
    screen.setBorderWidth(10);
    screen.setCursorShown(false);
    screen.resize(size);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.print(QStringLiteral("0 \"VELDRIN DEMO\" VD 2A"), true);
    screen.newLine();
    screen.print(QStringLiteral("9    \"STARFIELD\"        PRG"));
    screen.newLine();

    QCOMPARE(screen.scale(), scale);
    const QRect inner = screen.screenRect();
    QCOMPARE(inner.size(), format.size(scale));
    // Centred, the aspect of the machine's screen kept.
    const QRect viewport = screen.viewport()->rect();
    QVERIFY(qAbs(inner.center().x() - viewport.center().x()) <= 1);
    QVERIFY(qAbs(inner.center().y() - viewport.center().y()) <= 1);

    const QImage image = screen.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(coloursIn(image, inner), QSet<QRgb>({background.rgb(), text.rgb()}));
    QCOMPARE(coloursIn(image, QRect(0, 0, viewport.width(), inner.top())), QSet<QRgb>({border.rgb()}));
    QCOMPARE(coloursIn(image, QRect(0, 0, inner.left(), viewport.height())), QSet<QRgb>({border.rgb()}));

    // Every glyph pixel is a block of scale x scale (times the machine's pixel shape) of one colour.
    const int pw = scale == 0 ? 1 : format.pixelWidth * scale;
    const int ph = scale == 0 ? 1 : format.pixelHeight * scale;
    for (int y = inner.top(); y < inner.top() + 16 * ph; y += ph) {
        for (int x = inner.left(); x < inner.left() + format.columns * 8 * pw; x += pw) {
            const QRgb first = image.pixel(x, y);
            for (int dy = 0; dy < ph; ++dy)
                for (int dx = 0; dx < pw; ++dx)
                    QVERIFY2(image.pixel(x + dx, y + dy) == first, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // The first cell of the reversed header is the digit 0 in the background colour on the text colour: the
    // glyph's top row (.####...) starts with a lit cell of ground.
    QCOMPARE(QColor(image.pixel(inner.left(), inner.top())), text);
    QCOMPARE(QColor(image.pixel(inner.left() + 2 * pw, inner.top())), background);
}

void tst_ScreenWidget::sizeHintGivesTwiceTheResolution_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("scale"); // in the window's pixels

    QTest::newRow("40 columns") << 40 << 2;
    QTest::newRow("VIC-20") << 22 << 2;
    QTest::newRow("80 columns") << 80 << 1;
}

void tst_ScreenWidget::sizeHintGivesTwiceTheResolution()
{
    QFETCH(int, columns);
    QFETCH(int, scale);

    CbmScreen screen;
    screen.setFormat(columns == 22 ? CbmScreen::formatVic20 : columns == 80 ? CbmScreen::format80 : CbmScreen::format40);
    screen.setBorderWidth(20);
    screen.resize(screen.sizeHint());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The scale counts device pixels: at a scale factor of 2 the same size takes twice the scale.
    const int expected = qRound(scale * screen.devicePixelRatioF());
    QCOMPARE(screen.scale(), expected);
    QVERIFY(screen.viewport()->rect().contains(screen.screenRect()));

    // Through resizes the scale follows the room, and comes back with it.
    screen.resize(screen.sizeHint() * 2);
    QTRY_VERIFY(screen.scale() > expected);
    screen.resize(screen.sizeHint());
    QTRY_COMPARE(screen.scale(), expected);
    screen.resize(screen.sizeHint() - QSize(0, screen.sizeHint().height() / 3));
    QTRY_VERIFY(screen.scale() < expected);
    screen.resize(screen.sizeHint());
    QTRY_COMPARE(screen.scale(), expected);
}

void tst_ScreenWidget::cursorBlinksInTheTextColour()
{
    const QColor background(Qt::blue);
    const QColor text(Qt::white);
    CbmScreen screen;
    screen.setColours(background, text, Qt::gray);
    screen.resize(700, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.setCursor(3, 5);
    const auto cursorCell = [&screen] {
        const QImage image = screen.viewport()->grab().toImage();
        const QRect inner = screen.screenRect();
        const int cell = 8 * screen.scale();
        return coloursIn(image, QRect(inner.left() + 5 * cell, inner.top() + 3 * cell, cell, cell));
    };
    // New output shows the cursor at once: a block of text colour over the blank cell.
    QCOMPARE(cursorCell(), QSet<QRgb>({text.rgb()}));
    QTRY_COMPARE_WITH_TIMEOUT(cursorCell(), QSet<QRgb>({background.rgb()}), 3 * CbmScreen::blinkIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(cursorCell(), QSet<QRgb>({text.rgb()}), 3 * CbmScreen::blinkIntervalMs);
    // Hidden during a transfer.
    screen.setCursorShown(false);
    QTest::qWait(2 * CbmScreen::blinkIntervalMs);
    QCOMPARE(cursorCell(), QSet<QRgb>({background.rgb()}));
}

void tst_ScreenWidget::scrollBack()
{
    CbmScreen screen;
    screen.resize(700, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (int i = 0; i < 1100; ++i) {
        screen.print(QStringLiteral("LINE %1").arg(i));
        screen.newLine();
    }
    QScrollBar* bar = screen.verticalScrollBar();
    QCOMPARE(bar->maximum(), ScreenGrid::historyLimit);
    QCOMPARE(screen.firstLineInView(), ScreenGrid::historyLimit);

    // The wheel scrolls back, and the view shows the older lines.
    QWheelEvent up(QPointF(50, 50), screen.mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(screen.viewport(), &up);
    QVERIFY(screen.firstLineInView() < ScreenGrid::historyLimit);
    bar->setValue(0);
    QCOMPARE(screen.firstLineInView(), 0);
    QCOMPARE(screen.grid().lineText(0), QStringLiteral("LINE %1").arg(1100 - 24 - ScreenGrid::historyLimit));
    QTest::keyClick(&screen, Qt::Key_PageDown);
    QCOMPARE(screen.firstLineInView(), 25);

    // New output scrolls into view.
    screen.print(QStringLiteral("NEW"));
    QCOMPARE(screen.firstLineInView(), bar->maximum());
}

void tst_ScreenWidget::scrollBarFollowsOnceLetGo()
{
    // Counts the scroll area's queued relayouts of its bars, one for each change of a bar's range.
    struct MetaCalls : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++count;
            return false;
        }
    };
    CbmScreen screen;
    screen.resize(700, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QScrollBar* bar = screen.verticalScrollBar();
    MetaCalls calls;
    screen.installEventFilter(&calls);
    QCoreApplication::processEvents();
    calls.count = 0;

    // Held, as while a board's loads are shown: the bar is left as it was, the view is on the newest line.
    screen.setPaintingHeld(true);
    for (int i = 0; i < 40; ++i) {
        screen.print(QStringLiteral("LINE %1").arg(i));
        screen.newLine();
    }
    const int history = screen.grid().historyLines();
    QCOMPARE(history, 16);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(screen.firstLineInView(), history);
    QCoreApplication::processEvents();
    QCOMPARE(calls.count, 0);

    // Let go, it follows in one step.
    screen.setPaintingHeld(false);
    QCOMPARE(bar->maximum(), history);
    QCOMPARE(bar->value(), history);
    QCOMPARE(screen.firstLineInView(), history);
    QCoreApplication::processEvents();
    QVERIFY2(calls.count <= 1, qPrintable(QString::number(calls.count)));

    // A line put at the top while held is where the view stays, and the bar shows it.
    screen.setPaintingHeld(true);
    screen.print(QStringLiteral("MORE"));
    screen.newLine();
    screen.scrollToLine(3);
    QCOMPARE(bar->maximum(), history + 1);
    QCOMPARE(screen.firstLineInView(), 3);
    screen.setPaintingHeld(false);
    QCOMPARE(screen.firstLineInView(), 3);
}

// ---- The screen editor ------------------------------------------------------------------------------------

void tst_ScreenWidget::issuedLine_data()
{
    QTest::addColumn<QString>("shown");  // already on the screen line
    QTest::addColumn<QString>("typed");  // typed after it
    QTest::addColumn<QString>("issued"); // empty: nothing is issued

    QTest::newRow("lower case is issued in capitals") << QString() << "%game" << "%GAME";
    QTest::newRow("blanks around are trimmed") << "   " << "@$  " << "@$";
    QTest::newRow("left arrow key") << QString() << "_name" << "_NAME";
    QTest::newRow("up arrow key") << QString() << "a^b" << "A^B";
    QTest::newRow("glyphs already on the screen") << QStringLiteral("X") + leftArrow + upArrow << QString() << "X_^";
    // PETSCII codes on the screen are issued as the characters of their numbers: $C1 is the shifted A.
    QTest::newRow("shifted letters on the screen") << QString::fromLatin1("%\xC1\xDA") << QString()
                                                   << QString::fromLatin1("%\xC1\xDA");
    QTest::newRow("latin-1 letters typed") << QString() << QString::fromUtf8("%äé") << QString::fromUtf8("%ÄÉ");
    QTest::newRow("beyond latin-1") << QString::fromUtf8("%€") << QString() << "%?";
    QTest::newRow("a line longer than a row") << QString() << "load\"" + x(40, 'a') + "\",8"
                                              << "LOAD\"" + x(40, 'A') + "\",8";
    QTest::newRow("empty line") << QString() << QString() << QString();
    QTest::newRow("blanks only") << "    " << QString() << QString();
}

void tst_ScreenWidget::issuedLine()
{
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, issued);

    CbmScreen view;
    view.print(QStringLiteral("FIRST LINE"));
    view.newLine();
    view.print(shown);
    QSignalSpy spy(&view, &CbmScreen::commandIssued);
    for (const QChar c : typed) {
        // Keys beyond ASCII come as an input method's text, as a keyboard layout's dead keys give them.
        if (c.unicode() < 0x80) {
            QTest::keyClick(&view, c.toLatin1());
        } else {
            QInputMethodEvent input;
            input.setCommitString(c);
            QCoreApplication::sendEvent(&view, &input);
        }
    }
    const int lastRow = view.grid().cursorRow();
    QTest::keyClick(&view, Qt::Key_Return);

    if (issued.isEmpty()) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), issued);
    }
    // RETURN goes to the start of the row below.
    QCOMPARE(view.grid().cursorRow(), lastRow + 1);
    QCOMPARE(view.grid().cursorColumn(), 0);
}

void tst_ScreenWidget::arrowKeysShowTheirGlyphs()
{
    CbmScreen view;
    // PETSCII's arrows have the numbers of ASCII's ^ and _; they are drawn as arrows (see petsciiAsTheMachineDraws).
    QTest::keyClicks(&view, QStringLiteral("^_"));
    QCOMPARE(view.grid().rowText(0), QStringLiteral("^_"));

    // Typing replaces the character under the cursor, as on the machine.
    view.clearScreen();
    view.print(QStringLiteral("ABC"));
    view.setCursor(0, 0);
    QTest::keyClicks(&view, QStringLiteral("_"));
    QCOMPARE(view.grid().rowText(0), QStringLiteral("_BC"));
}

void tst_ScreenWidget::returnAboveTheLastLineReissues()
{
    CbmScreen view;
    for (const char* line : {"@", "SECOND", "LAST"}) {
        view.print(QString::fromLatin1(line));
        view.newLine();
    }
    QSignalSpy spy(&view, &CbmScreen::commandIssued);
    view.setCursor(0, 1);

    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(view.grid().cursorRow(), 1);
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(view.grid().cursorRow(), 2);
    view.setCursor(2, 2);
    QTest::keyClick(&view, Qt::Key_Return);
    // The lines stay as they were.
    QCOMPARE(view.grid().screenRows().mid(0, 4), QStringList({"@", "SECOND", "LAST", QString()}));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("@"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("SECOND"));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("LAST"));
}

void tst_ScreenWidget::cursorKeysAndScrolling()
{
    CbmScreen view;
    view.print(QStringLiteral("AB"));
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(view.grid().rowText(0), QStringLiteral("B"));
    QTest::keyClick(&view, Qt::Key_Insert);
    QTest::keyClicks(&view, QStringLiteral("x"));
    QCOMPARE(view.grid().rowText(0), QStringLiteral("XB"));
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.grid().rowText(0), QStringLiteral("X"));

    // Cursor down on the last row scrolls the screen up, as RETURN does.
    view.setCursor(24, 0);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.grid().cursorRow(), 24);
    QCOMPARE(view.grid().historyLines(), 1);
    QCOMPARE(view.grid().lineText(0), QStringLiteral("X"));
    // HOME, and SHIFT+HOME clears.
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.grid().cursorRow(), 0);
    view.print(QStringLiteral("Z"));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(rows(view.grid()), QStringList());
}

void tst_ScreenWidget::escapeStaysOnTheScreen()
{
    CbmScreen view;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view, &escape);
    QVERIFY(escape.isAccepted());
    QCOMPARE(rows(view.grid()), QStringList());
}

QTEST_MAIN(tst_ScreenWidget)
#include "tst_screenwidget.moc"
