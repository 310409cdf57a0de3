// Tests of the Commodore's characters on the CBM screen: screen grabs of listing lines with directory art
// compared, cell by cell, with the glyphs the machine shows for them, drawn from the glyph source; both
// character sets, reverse and quote mode, and the switch between the sets by the control codes and the keys.
#include "cbmglyphs.h"
#include "cbmscreen.h"

#include <QFile>
#include <QHash>
#include <QtTest>

namespace {
using Set = Petscii::CharacterSet;
const QColor background(0x35, 0x28, 0x79);
const QColor text(0x6c, 0x5e, 0xb5);
constexpr int scale = 2;

// The glyph source as the fonts and the screen are made from it.
const CbmGlyphs& glyphSource()
{
    static const CbmGlyphs glyphs = [] {
        QFile file(QStringLiteral(VELDRIN_GLYPH_FILE));
        return file.open(QIODevice::ReadOnly) ? CbmGlyphs::parse(file.readAll()) : CbmGlyphs();
    }();
    return glyphs;
}

QString petscii(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// A screen of known colours at scale 2, no border and no cursor.
struct Fixture
{
    CbmScreen screen;
    Fixture()
    {
        screen.setColours(background, text, Qt::black);
        screen.setCursorShown(false);
        screen.resize(screen.sizeHint());
        screen.show();
    }
    // The cell's pixels as a glyph bitmap: a lit bit where the text colour shows (the ground where reversed).
    CbmGlyphs::Bitmap cell(int row, int column, bool reversed = false)
    {
        const QImage image = screen.viewport()->grab().toImage();
        const QRect inner = screen.screenRect();
        CbmGlyphs::Bitmap bitmap{};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const QRgb pixel = image.pixel(inner.left() + (column * 8 + x) * scale, inner.top() + (row * 8 + y) * scale);
                if ((QColor(pixel) == text) != reversed)
                    bitmap[static_cast<size_t>(y)] |= static_cast<quint8>(0x80u >> x);
            }
        }
        return bitmap;
    }
};

// A key going down as the platform reports it, without QtTest's pressing of the modifiers first.
void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

QString rowsOf(const CbmGlyphs::Bitmap& bitmap)
{
    QString shown;
    for (const quint8 bits : bitmap) {
        for (int x = 0; x < 8; ++x)
            shown += (bits & (0x80u >> x)) ? QLatin1Char('#') : QLatin1Char('.');
        shown += QLatin1Char('\n');
    }
    return shown;
}
} // namespace

class tst_Petscii : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void directoryArt_data();
    void directoryArt();
    void everyCodeHasTheMachinesGlyph_data();
    void everyCodeHasTheMachinesGlyph();
    void controlCodesSwitchTheSet();
    void shiftAndCommodoreKeySwitchTheSet();
    void typedLettersInBothSets();
};

void tst_Petscii::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY2(glyphSource().size() > 0 && glyphSource().errors() == 0, VELDRIN_GLYPH_FILE);
}

void tst_Petscii::directoryArt_data()
{
    QTest::addColumn<bool>("lowerCase");   // the set switched by $0E first
    QTest::addColumn<QByteArray>("name");  // the listed name, between quotes
    QTest::addColumn<uint>("expected");    // the character of the glyph source the machine shows for its first code
    QTest::addColumn<bool>("reversed");

    // What a C64 shows: the codes $60-$7F are the graphics of $C0-$DF, $A0-$BF the block graphics.
    QTest::newRow("$60 line") << false << QByteArray("\x60") << 0x2500u << false;
    QTest::newRow("$7D bar") << false << QByteArray("\x7D") << 0x2502u << false;
    QTest::newRow("$5C pound") << false << QByteArray("\x5C") << 0xA3u << false;
    QTest::newRow("$5E up arrow") << false << QByteArray("\x5E") << 0x2191u << false;
    QTest::newRow("$5F left arrow") << false << QByteArray("\x5F") << 0x2190u << false;
    QTest::newRow("$A0 shifted space") << false << QByteArray("\xA0") << 0x20u << false;
    QTest::newRow("$A6 shade") << false << QByteArray("\xA6") << 0x2592u << false;
    QTest::newRow("$B0 corner") << false << QByteArray("\xB0") << 0x250Cu << false;
    QTest::newRow("$BA corner of the edges") << false << QByteArray("\xBA") << 0x1FB7Fu << false;
    QTest::newRow("$C1 spade") << false << QByteArray("\xC1") << 0x2660u << false;
    QTest::newRow("$61 spade again") << false << QByteArray("\x61") << 0x2660u << false;
    QTest::newRow("$D1 ball") << false << QByteArray("\xD1") << 0x25CFu << false;
    QTest::newRow("$DE pi") << false << QByteArray("\xDE") << 0x3C0u << false;
    QTest::newRow("$FF pi") << false << QByteArray("\xFF") << 0x3C0u << false;
    QTest::newRow("$E9 triangle") << false << QByteArray("\xE9") << 0x25E4u << false;
    QTest::newRow("$41 capital") << false << QByteArray("A") << uint('A') << false;
    // The header's name is in reverse, switched on by its code.
    QTest::newRow("reversed header") << false << QByteArray("\x12\xDD") << 0x2502u << true;
    // In quotes a control code shows as a reversed character and switches nothing.
    QTest::newRow("colour code in quotes") << false << QByteArray("\x05") << uint('E') << true;
    QTest::newRow("set code in quotes") << false << QByteArray("\x8E") << 0x2571u << true;

    QTest::newRow("lower case: $41") << true << QByteArray("A") << uint('a') << false;
    QTest::newRow("lower case: $C1") << true << QByteArray("\xC1") << uint('A') << false;
    QTest::newRow("lower case: $61") << true << QByteArray("\x61") << uint('A') << false;
    QTest::newRow("lower case: $DE") << true << QByteArray("\xDE") << 0x1FB95u << false;
    QTest::newRow("lower case: $BA") << true << QByteArray("\xBA") << 0x2713u << false;
    QTest::newRow("lower case: $B0 as in the other set") << true << QByteArray("\xB0") << 0x250Cu << false;
    QTest::newRow("lower case: $5C") << true << QByteArray("\x5C") << 0xA3u << false;
}

void tst_Petscii::directoryArt()
{
    QFETCH(bool, lowerCase);
    QFETCH(QByteArray, name);
    QFETCH(uint, expected);
    QFETCH(bool, reversed);

    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.screen));
    QCOMPARE(fixture.screen.scale(), scale);
    if (lowerCase)
        fixture.screen.print(petscii("\x0E"));
    // As a listing prints its lines: the number, the name in quotes, the type.
    const bool header = name.startsWith('\x12');
    const QByteArray line = header ? "0 \x12\"" + name.mid(1) + "\" ID 2A" : "1    \"" + name + "\" PRG";
    fixture.screen.print(petscii(line));
    fixture.screen.newLine();

    const int column = header ? 3 : 6;
    const CbmGlyphs::Bitmap shown = fixture.cell(0, column, reversed);
    const CbmGlyphs::Bitmap wanted = glyphSource().glyph(expected);
    QVERIFY2(shown == wanted, qPrintable(QStringLiteral("shown:\n%1wanted:\n%2").arg(rowsOf(shown), rowsOf(wanted))));
    // The quotes around it are plain quotes.
    QCOMPARE(fixture.cell(0, column - 1, header), glyphSource().glyph(U'"'));
}

void tst_Petscii::everyCodeHasTheMachinesGlyph_data()
{
    QTest::addColumn<bool>("lowerCase");
    QTest::newRow("upper case and graphics") << false;
    QTest::newRow("lower and upper case") << true;
}

// Every printable code of a set, on one screen: each is a glyph of the source (none the hollow box of a
// missing one), the codes the machine shows alike look alike, and the 128 screen codes all differ but the
// two blanks.
void tst_Petscii::everyCodeHasTheMachinesGlyph()
{
    QFETCH(bool, lowerCase);
    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.screen));
    if (lowerCase)
        fixture.screen.print(petscii("\x0E"));
    QVector<int> codes;
    for (int code = 0x20; code <= 0xFF; ++code) {
        if (code < 0x80 || code >= 0xA0)
            codes << code;
    }
    QString all;
    for (const int code : codes)
        all += QChar(code);
    fixture.screen.print(all);
    QCOMPARE(fixture.screen.characterSet(), lowerCase ? Set::LowerUpper : Set::UpperGraphics);

    QHash<int, CbmGlyphs::Bitmap> shown;
    for (int i = 0; i < codes.size(); ++i)
        shown.insert(codes.at(i), fixture.cell(i / 40, i % 40));
    const CbmGlyphs::Bitmap missing = glyphSource().glyph(0x4E00);
    for (const int code : codes)
        QVERIFY2(shown.value(code) != missing, qPrintable(QString::number(code, 16)));
    for (int code = 0x60; code <= 0x7F; ++code)
        QVERIFY2(shown.value(code) == shown.value(code + 0x60), qPrintable(QString::number(code, 16)));
    QCOMPARE(shown.value(0xFF), shown.value(0xDE));
    // The screen codes: $20-$3F, $40-$5F ($00-$1F), $C0-$DF ($40-$5F), $A0-$BF ($60-$7F).
    QVector<int> distinct;
    for (int code = 0x20; code <= 0x5F; ++code)
        distinct << code;
    for (int code = 0xA0; code <= 0xDF; ++code)
        distinct << code;
    for (int i = 0; i < distinct.size(); ++i) {
        for (int j = i + 1; j < distinct.size(); ++j) {
            if (distinct.at(i) == 0x20 && distinct.at(j) == 0xA0)
                continue;
            QVERIFY2(shown.value(distinct.at(i)) != shown.value(distinct.at(j)),
                     qPrintable(QStringLiteral("$%1 and $%2").arg(distinct.at(i), 0, 16).arg(distinct.at(j), 0, 16)));
        }
    }
}

void tst_Petscii::controlCodesSwitchTheSet()
{
    Fixture fixture;
    CbmScreen& screen = fixture.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.print(petscii("A\xC1"));
    screen.newLine();
    QCOMPARE(fixture.cell(0, 0), glyphSource().glyph(U'A'));
    // The whole screen changes, what was printed before included.
    screen.print(petscii("\x0E"));
    QCOMPARE(screen.characterSet(), Set::LowerUpper);
    QCOMPARE(fixture.cell(0, 0), glyphSource().glyph(U'a'));
    QCOMPARE(fixture.cell(0, 1), glyphSource().glyph(U'A'));
    screen.print(petscii("\x8E"));
    QCOMPARE(fixture.cell(0, 1), glyphSource().glyph(0x2660));

    // Locked, the keys cannot switch; the codes still do, as on the machine.
    screen.print(petscii("\x08"));
    QVERIFY(screen.isCharacterSetLocked());
    press(screen, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
    screen.print(petscii("\x0E"));
    QCOMPARE(screen.characterSet(), Set::LowerUpper);
    screen.print(petscii("\x09"));
    QVERIFY(!screen.isCharacterSetLocked());
    press(screen, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);

    // The text of the line keeps the codes, whatever set shows them.
    QCOMPARE(screen.grid().rowText(0), petscii("A\xC1"));
    screen.resetCharacterSet();
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
}

void tst_Petscii::shiftAndCommodoreKeySwitchTheSet()
{
    CbmScreen screen;
    // In either order, with the key itself among the modifiers or not; either key alone, or with another
    // one, switches nothing.
    press(screen, Qt::Key_Shift, Qt::ShiftModifier);
    press(screen, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
    press(screen, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(screen.characterSet(), Set::LowerUpper);
    press(screen, Qt::Key_Shift, Qt::ControlModifier);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
    press(screen, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier, QString(), true);
    QCoreApplication::sendEvent(&screen, &repeated);
    QCOMPARE(screen.characterSet(), Set::UpperGraphics);
}

void tst_Petscii::typedLettersInBothSets()
{
    // The PC's letters are the machine's unshifted keys; on the lower-case screen a capital is the shifted
    // key, which shows as a capital there.
    CbmScreen screen;
    QSignalSpy issued(&screen, &CbmScreen::commandIssued);
    QTest::keyClicks(&screen, QStringLiteral("load\"A\""));
    QCOMPARE(screen.grid().logicalLineText(), QStringLiteral("LOAD\"A\""));
    QTest::keyClick(&screen, Qt::Key_Return);
    screen.setCharacterSet(Set::LowerUpper);
    QTest::keyClicks(&screen, QStringLiteral("load\"A\""));
    QCOMPARE(screen.grid().logicalLineText(), petscii("LOAD\"\xC1\""));
    QTest::keyClick(&screen, Qt::Key_Return);
    QCOMPARE(issued.size(), 2);
    QCOMPARE(issued.at(0).at(0).toString(), QStringLiteral("LOAD\"A\""));
    QCOMPARE(issued.at(1).at(0).toString(), petscii("LOAD\"\xC1\""));
}

QTEST_MAIN(tst_Petscii)
#include "tst_petscii.moc"
