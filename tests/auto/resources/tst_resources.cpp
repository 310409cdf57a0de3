// Checks the embedded resources: the three screen fonts against their glyph bitmaps, the icons and the drive ROM.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextStream>
#include <QtEndian>

namespace {

constexpr int CELL = 8;              // pixels per glyph row and rows per glyph
constexpr int ROWS_ABOVE_BASELINE = 7;
constexpr int ROM_SIZE = 16384;
const QByteArray ROM_BANNER = QByteArrayLiteral("VELDRIN PLACEHOLDER DRIVE ROM");
const QString FONT_FOLDER = QStringLiteral(":/fonts/fonts/");
const QString ICON_FOLDER = QStringLiteral(":/icons/icons/");

// The characters the screen needs beyond plain ASCII: the up- and left-arrow that stand for '^' and '_'.
constexpr uint UP_ARROW = 0xE01E;
constexpr uint LEFT_ARROW = 0xE01F;

struct FontVariant
{
    const char *file;
    const char *family;
    int pixelWidth;   // device pixels per font pixel at an 8 pixel em
    int pixelHeight;
};

const FontVariant FONT_VARIANTS[] = {
    {"PetMe64.ttf", "Pet Me 64", 1, 1},
    {"PetMe2X.ttf", "Pet Me 2X", 2, 1},
    {"PetMe1282Y.ttf", "Pet Me 128 2Y", 1, 2},
};

struct GlyphBitmap
{
    QString name;
    QStringList rows;
};

struct GlyphFile
{
    QMap<uint, GlyphBitmap> glyphs;
    QMap<uint, uint> aliases;   // code point -> code point whose glyph it shows
    QString error;
};

// Reads tools/glyphs.txt, the source the fonts are generated from.
GlyphFile readGlyphFile(const QString &path)
{
    GlyphFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.error = QStringLiteral("cannot open ") + path;
        return result;
    }
    const QStringList lines = QTextStream(&file).readAll().split(QLatin1Char('\n'));
    const QRegularExpression header(QStringLiteral("^U\\+([0-9A-Fa-f]{4,6})\\s+(\\S+)\\s*$"));
    const QRegularExpression alias(QStringLiteral("^U\\+([0-9A-Fa-f]{4,6})\\s*=\\s*U\\+([0-9A-Fa-f]{4,6})\\s*$"));
    const QRegularExpression row(QStringLiteral("^[#.]{8}$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line == QLatin1String("#") || line.startsWith(QLatin1String("# ")))
            continue;
        const QRegularExpressionMatch a = alias.match(line);
        if (a.hasMatch()) {
            result.aliases.insert(a.captured(1).toUInt(nullptr, 16), a.captured(2).toUInt(nullptr, 16));
            continue;
        }
        const QRegularExpressionMatch h = header.match(line);
        if (!h.hasMatch() || i + CELL >= lines.size()) {
            result.error = QStringLiteral("line %1 unreadable: %2").arg(i + 1).arg(line);
            return result;
        }
        GlyphBitmap glyph{h.captured(2), lines.mid(i + 1, CELL)};
        for (const QString &r : glyph.rows) {
            if (!row.match(r).hasMatch()) {
                result.error = QStringLiteral("bad row in %1: %2").arg(glyph.name, r);
                return result;
            }
        }
        result.glyphs.insert(h.captured(1).toUInt(nullptr, 16), glyph);
        i += CELL;
    }
    return result;
}

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString ucs4(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

// Draws one glyph with its cell in the middle of a canvas three cells wide and high, so that anything
// drawn outside the cell shows up as well.
QImage renderGlyph(const QRawFont &font, quint32 glyphIndex, const QSize &cell)
{
    QImage canvas(cell * 3, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyphIndex});
    run.setPositions({QPointF(0, 0)});
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    const int baseline = cell.height() * ROWS_ABOVE_BASELINE / CELL;
    painter.drawGlyphRun(QPointF(cell.width(), cell.height() + baseline), run);
    painter.end();
    return canvas;
}

} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void initTestCase();
    void fontRegisters_data();
    void fontRegisters();
    void fontCellGeometry_data();
    void fontCellGeometry();
    void glyphsMatchBitmaps_data();
    void glyphsMatchBitmaps();
    void romImage();
    void icons_data();
    void icons();
    void iconsAreBitmapsOnly();
    void driveIconHoldsSeveralSizes();

private:
    void addFontRows();
    GlyphFile m_glyphFile;
};

void tst_Resources::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_glyphFile = readGlyphFile(QStringLiteral(VELDRIN_GLYPH_FILE));
    QVERIFY2(m_glyphFile.error.isEmpty(), qPrintable(m_glyphFile.error));
}

void tst_Resources::addFontRows()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelWidth");
    QTest::addColumn<int>("pixelHeight");
    for (const FontVariant &v : FONT_VARIANTS)
        QTest::newRow(v.file) << QString::fromLatin1(v.file) << QString::fromLatin1(v.family) << v.pixelWidth
                              << v.pixelHeight;
}

void tst_Resources::fontRegisters_data()
{
    addFontRows();
}

// The way the program loads its fonts at start-up, and the family names its style sheets ask for.
void tst_Resources::fontRegisters()
{
    QFETCH(QString, file);
    QFETCH(QString, family);

    const QByteArray data = readResource(FONT_FOLDER + file);
    QVERIFY2(!data.isEmpty(), qPrintable(FONT_FOLDER + file));
    const int id = QFontDatabase::addApplicationFontFromData(data);
    QVERIFY(id != -1);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{family});

    QFont font(family);
    font.setPixelSize(16);
    const QFontInfo info(font);
    QCOMPARE(info.family(), family);   // really ours, not a substitute
    QVERIFY(info.fixedPitch());

    const QFontMetrics metrics(font);
    for (uint c : {uint('A'), uint('a'), uint('0'), uint('$'), UP_ARROW, LEFT_ARROW, 0x2190u, 0x2191u, 0x2588u})
        QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("U+%1").arg(c, 4, 16, QLatin1Char('0'))));
}

void tst_Resources::fontCellGeometry_data()
{
    addFontRows();
}

// Every character takes one cell, and cells stack without gaps: a text screen of block graphics must be
// one solid area. The wide font doubles the cell's width, the tall one its height.
void tst_Resources::fontCellGeometry()
{
    QFETCH(QString, file);
    QFETCH(int, pixelWidth);
    QFETCH(int, pixelHeight);

    constexpr int PIXEL_SIZE = 16;
    const QRawFont font(readResource(FONT_FOLDER + file), PIXEL_SIZE, QFont::PreferNoHinting);
    QVERIFY(font.isValid());
    QCOMPARE(font.ascent() + font.descent(), qreal(PIXEL_SIZE * pixelHeight));
    QCOMPARE(font.leading(), qreal(0));
    QCOMPARE(font.descent(), qreal(PIXEL_SIZE * pixelHeight / CELL));

    QString printable;
    for (char c = ' '; c <= '~'; ++c)
        printable += QLatin1Char(c);
    printable += ucs4(UP_ARROW) + ucs4(LEFT_ARROW) + ucs4(0x2588);
    const QVector<quint32> glyphs = font.glyphIndexesForString(printable);
    const QVector<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < advances.size(); ++i)
        QVERIFY2(advances.at(i) == QPointF(PIXEL_SIZE * pixelWidth, 0), qPrintable(printable.mid(i, 1)));
}

void tst_Resources::glyphsMatchBitmaps_data()
{
    addFontRows();
}

// Renders every glyph at one device pixel per font pixel and compares it with its bitmap in the glyph file:
// catches fonts not rebuilt after the bitmaps changed, and flipped, shifted or clipped outlines.
void tst_Resources::glyphsMatchBitmaps()
{
    QFETCH(QString, file);
    QFETCH(int, pixelWidth);
    QFETCH(int, pixelHeight);

    const QRawFont font(readResource(FONT_FOLDER + file), CELL, QFont::PreferNoHinting);
    QVERIFY(font.isValid());
    const QSize cell(CELL * pixelWidth, CELL * pixelHeight);

    QStringList wrong;
    for (auto it = m_glyphFile.glyphs.cbegin(); it != m_glyphFile.glyphs.cend(); ++it) {
        const QVector<quint32> index = font.glyphIndexesForString(ucs4(it.key()));
        if (index.size() != 1 || index.first() == 0) {
            wrong << it->name + QStringLiteral(" (missing)");
            continue;
        }
        const QImage image = renderGlyph(font, index.first(), cell);
        bool same = true;
        for (int y = 0; y < image.height() && same; ++y) {
            for (int x = 0; x < image.width() && same; ++x) {
                const int cx = x - cell.width();
                const int cy = y - cell.height();
                const bool inCell = cx >= 0 && cx < cell.width() && cy >= 0 && cy < cell.height();
                const bool expected = inCell && it->rows.at(cy / pixelHeight).at(cx / pixelWidth) == QLatin1Char('#');
                same = (qAlpha(image.pixel(x, y)) >= 128) == expected;
            }
        }
        if (!same)
            wrong << it->name;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));

    for (auto it = m_glyphFile.aliases.cbegin(); it != m_glyphFile.aliases.cend(); ++it)
        QCOMPARE(font.glyphIndexesForString(ucs4(it.key())), font.glyphIndexesForString(ucs4(it.value())));
    // The arrows the screen shows for '^' and '_' are glyphs of their own, not the ASCII ones.
    QVERIFY(font.glyphIndexesForString(ucs4(UP_ARROW)) != font.glyphIndexesForString(QStringLiteral("^")));
    QVERIFY(font.glyphIndexesForString(ucs4(LEFT_ARROW)) != font.glyphIndexesForString(QStringLiteral("_")));
}

void tst_Resources::romImage()
{
    QFile rom(QStringLiteral(":/roms/rom_1541"));
    QVERIFY(rom.open(QIODevice::ReadOnly));
    const QByteArray data = rom.readAll();
    QCOMPARE(data.size(), ROM_SIZE);
    QVERIFY(data.startsWith(ROM_BANNER));
}

void tst_Resources::icons_data()
{
    QTest::addColumn<QString>("name");
    const char *const names[] = {"arrow_refresh.ico", "floppy_mount.ico", "floppy_unmount.ico", "restart.ico",
                                 "exit.ico", "1541.ico", "pause.ico", "clear.ico", "filter.ico", "save.ico",
                                 "html.ico", "settings.ico", "browse.ico", "ok.ico", "cancel.ico"};
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every icon the forms name loads, shows something, and has a transparent ground so it sits on any button.
void tst_Resources::icons()
{
    QFETCH(QString, name);
    const QString path = ICON_FOLDER + name;

    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QVERIFY(pixmap.width() >= 32);
    QCOMPARE(pixmap.height(), pixmap.width());

    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 200;
    QVERIFY2(opaque > image.width() * image.height() / 8, qPrintable(QString::number(opaque)));

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(24).isNull());
}

// Every icon is an .ico of bitmaps: Qt reads those with its ICO reader alone, while a PNG (on its own or inside an
// .ico) has it load every image-format plugin there is and ask each one.
void tst_Resources::iconsAreBitmapsOnly()
{
    const QStringList names = QDir(ICON_FOLDER).entryList(QDir::Files);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names) {
        QVERIFY2(name.endsWith(QLatin1String(".ico")), qPrintable(name));
        QFile file(ICON_FOLDER + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const auto word = [&](int at) { return at + 2 <= data.size() ? qFromLittleEndian<quint16>(data.constData() + at) : -1; };
        const auto dword = [&](int at) {
            return at + 4 <= data.size() ? qint64(qFromLittleEndian<quint32>(data.constData() + at)) : qint64(-1);
        };
        QCOMPARE(word(0), 0);
        QCOMPARE(word(2), 1); // an icon, not a cursor
        const int count = word(4);
        QVERIFY2(count > 0, qPrintable(name));
        for (int i = 0; i < count; ++i) {
            const int entry = 6 + 16 * i;
            const qint64 offset = dword(entry + 12);
            QVERIFY2(offset > 0 && offset + 40 <= data.size(), qPrintable(name));
            // A bitmap's header begins with its size, 40; a PNG with its signature.
            QVERIFY2(dword(int(offset)) == 40, qPrintable(QStringLiteral("%1, image %2").arg(name).arg(i)));
            QCOMPARE(word(entry + 6), 32); // bits per pixel: colour and alpha
        }
    }
}

// The drive icon serves as the window icon of the log dock (16 pixels) and in the About window (32 and up).
void tst_Resources::driveIconHoldsSeveralSizes()
{
    QImageReader reader(ICON_FOLDER + QStringLiteral("1541.ico"));
    QVERIFY(reader.canRead());
    QList<QSize> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QVERIFY(image.hasAlphaChannel());
        sizes << image.size();
    }
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));

    const QList<QSize> iconSizes = QIcon(ICON_FOLDER + QStringLiteral("1541.ico")).availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));
}

QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
