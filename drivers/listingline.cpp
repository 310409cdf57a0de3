// The 1541's listing line layout: built in one place for every medium, and read back for the filters.
#include "listingline.h"

#include "diskformat.h"

#include <algorithm>

namespace ListingLine {
namespace {
constexpr QChar reverseOn(0x12);
constexpr QChar quote(0x22);
constexpr QChar blank(0x20);
constexpr QChar shiftedSpace(DiskLayout::shiftedSpace);
constexpr QChar unclosedMark('*');
constexpr QChar lockedMark('<');
constexpr int idAndDosLength = 5;
constexpr int typeLength = 3;
// From the opening quote of a file line: the name field with its closing quote, then the unclosed mark,
// the type and the locked mark.
constexpr int typeFromQuote = 1 + nameField + 1 + 1;
// A file line's opening quote stands after one to three blanks.
constexpr int latestOpeningQuote = 3;
const QString blocksFreeText = QStringLiteral("BLOCKS FREE.");

QChar shown(QChar c)
{
    return c == shiftedSpace ? blank : c;
}
} // namespace

QString header(const QString& diskName, const QString& idAndDos)
{
    QString text;
    text.reserve(3 + nameField + 1 + idAndDosLength);
    text += reverseOn;
    text += quote;
    for (int i = 0; i < nameField; ++i)
        text += i < diskName.size() ? shown(diskName.at(i)) : blank;
    text += quote;
    text += blank;
    for (int i = 0; i < idAndDosLength; ++i)
        text += i < idAndDos.size() ? shown(idAndDos.at(i)) : blank;
    return text;
}

QString file(const Entry& entry)
{
    QString text;
    text.reserve(fileTextLength);
    const int leading = entry.blocks < 10 ? 3 : entry.blocks < 100 ? 2 : 1;
    text.fill(blank, leading);
    text += quote;
    // The closing quote takes the place of the first shifted space, or follows a name of 16.
    const QString name = entry.name.left(nameField);
    int end = entry.shiftedSpaceEnds ? name.indexOf(shiftedSpace) : -1;
    if (end < 0)
        end = name.size();
    for (int i = 0; i <= nameField; ++i) {
        if (i == end)
            text += quote;
        else if (i >= name.size())
            text += blank;
        else
            text += entry.shiftedSpaceEnds ? shown(name.at(i)) : name.at(i);
    }
    text += entry.unclosed ? unclosedMark : blank;
    text += entry.type.left(typeLength).leftJustified(typeLength, blank);
    text += entry.locked ? lockedMark : blank;
    while (text.size() < fileTextLength)
        text += blank;
    return text;
}

QString blocksFree()
{
    return blocksFreeText.leftJustified(blocksFreeTextLength, blank);
}

unsigned short blocksOf(qint64 bytes)
{
    constexpr qint64 mostBlocks = 0xFFFF;
    if (bytes <= 0)
        return 0;
    const qint64 blocks = (bytes + DiskLayout::dataPerBlock - 1) / DiskLayout::dataPerBlock;
    return static_cast<unsigned short>(std::min(blocks, mostBlocks));
}

unsigned short freeBlocksOf(qint64 bytes)
{
    constexpr qint64 mostBlocks = 0xFFFF;
    return static_cast<unsigned short>(std::min(std::max<qint64>(bytes, 0) / DiskLayout::dataPerBlock, mostBlocks));
}

QString typeName(unsigned char type)
{
    static const QString names[] = {
        QStringLiteral("DEL"), QStringLiteral("SEQ"), QStringLiteral("PRG"),
        QStringLiteral("USR"), QStringLiteral("REL"), QStringLiteral("???"),
    };
    constexpr unsigned int unknown = 5;
    return names[std::min<unsigned int>(type & DiskLayout::typeMask, unknown)];
}

QString folderType()
{
    return QStringLiteral("DIR");
}

QString nameOf(const QString& text)
{
    const int open = text.indexOf(quote);
    const int close = open < 0 ? -1 : text.indexOf(quote, open + 1);
    // An empty name ("") is a name; a line without quotes has none.
    return close < 0 ? QString() : QString(text.constData() + open + 1, close - open - 1);
}

QString typeOf(const QString& text)
{
    const int open = text.indexOf(quote);
    if (open < 0 || open > latestOpeningQuote || text.size() < open + typeFromQuote + typeLength)
        return QString();
    return text.mid(open + typeFromQuote, typeLength);
}

} // namespace ListingLine
