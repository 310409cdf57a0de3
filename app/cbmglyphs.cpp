// Reads tools/glyphs.txt (embedded as ":/glyphs/glyphs.txt"): the same bitmaps that make the "Pet Me" fonts,
// so that the screen draws them pixel for pixel instead of through a font rasteriser.
#include "cbmglyphs.h"

#include <QByteArrayList>
#include <QFile>
#include <QRegularExpression>

namespace {
// Turns the glyph text into a table from character code to eight row bytes. embedded() loads the
// resource on first use and hands it to parse(), which stores drawn glyphs at once and resolves
// aliases at the end. glyph() then looks codes up in the finished table. Bad input is counted and
// passed over, so one bad entry does not cost the rest.
const QString glyphResource = QStringLiteral(":/glyphs/glyphs.txt");
constexpr int cellRows = 8;

// Shown for characters the set lacks, as the fonts show them.
constexpr CbmGlyphs::Bitmap missingGlyph = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};

bool parseRow(const QByteArray& line, quint8& bits)
{
    if (line.size() != 8)
        return false;
    bits = 0;
    for (int column = 0; column < 8; ++column) {
        const char cell = line.at(column);
        if (cell != '#' && cell != '.')
            return false;
        // Column 0 sets the top bit: "##.....#" becomes 0x80 + 0x40 + 0x01 = 0xC1.
        if (cell == '#')
            bits |= static_cast<quint8>(0x80u >> column);
    }
    return true;
}
} // namespace

const CbmGlyphs& CbmGlyphs::embedded()
{
    // If the resource cannot be opened, the empty set is kept for the whole run and every
    // character draws as the box.
    static const CbmGlyphs glyphs = [] {
        QFile file(glyphResource);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("CBM screen: the glyph resource %s is missing", qPrintable(glyphResource));
            return CbmGlyphs();
        }
        return parse(file.readAll());
    }();
    return glyphs;
}

CbmGlyphs CbmGlyphs::parse(const QByteArray& source)
{
    static const QRegularExpression header(QStringLiteral("^U\\+([0-9A-Fa-f]{4,6})\\s+[A-Za-z0-9_.]+\\s*$"));
    static const QRegularExpression alias(QStringLiteral("^U\\+([0-9A-Fa-f]{4,6})\\s*=\\s*U\\+([0-9A-Fa-f]{4,6})\\s*$"));

    CbmGlyphs result;
    QList<QPair<char32_t, char32_t>> aliases;
    const QByteArrayList lines = source.split('\n');
    for (int i = 0; i < lines.size();) {
        const QString line = QString::fromLatin1(lines.at(i).trimmed());
        ++i;
        // A comment needs a lone '#' or '#' and a space; a stray bitmap row such as "##......"
        // counts as an error instead.
        if (line.isEmpty() || line == QLatin1String("#") || line.startsWith(QLatin1String("# ")))
            continue;
        const QRegularExpressionMatch isAlias = alias.match(line);
        if (isAlias.hasMatch()) {
            aliases.append({isAlias.captured(1).toUInt(nullptr, 16), isAlias.captured(2).toUInt(nullptr, 16)});
            continue;
        }
        const QRegularExpressionMatch isGlyph = header.match(line);
        if (!isGlyph.hasMatch()) {
            ++result.m_errors;
            continue;
        }
        Bitmap bitmap{};
        bool complete = i + cellRows <= lines.size();
        for (int row = 0; complete && row < cellRows; ++row)
            complete = parseRow(lines.at(i + row).trimmed(), bitmap[static_cast<size_t>(row)]);
        if (!complete) {
            ++result.m_errors;
            // i still points at the first row, so a header that follows a cut-short glyph is found
            // and not swallowed as a row.
            continue;
        }
        i += cellRows;
        result.m_glyphs.insert(isGlyph.captured(1).toUInt(nullptr, 16), bitmap);
    }
    // Aliases wait until all drawn glyphs are in, so one may stand above its target. They resolve
    // in source order: an alias of an alias needs the other one earlier.
    for (const auto& pair : qAsConst(aliases)) {
        const auto target = result.m_glyphs.constFind(pair.second);
        if (target == result.m_glyphs.constEnd()) {
            ++result.m_errors;
            continue;
        }
        result.m_glyphs.insert(pair.first, *target);
    }
    return result;
}

const CbmGlyphs::Bitmap& CbmGlyphs::glyph(char32_t code) const
{
    const auto found = m_glyphs.constFind(code);
    // The reference points into the table or at the constant box, so it must not outlive this set
    // or a change to it.
    return found == m_glyphs.constEnd() ? missingGlyph : *found;
}
