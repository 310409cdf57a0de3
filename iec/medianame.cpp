// A name the board sends to open a file, read once the way a 1541 reads it.
#include "medianame.h"

#include "drivers/diskformat.h"

namespace {
constexpr QChar fieldSeparator = QLatin1Char(',');
constexpr QChar driveSeparator = QLatin1Char(':');
constexpr QChar listingMark = QLatin1Char('$');
constexpr QChar replaceMark = QLatin1Char('@');
constexpr QChar typeFilterMark = QLatin1Char('=');
// The Commodore left arrow.
constexpr QChar upMark = QLatin1Char('_');
// A file name holds at most a type and a mode field (a REL file's record length comes as a byte after
// its type field, which is then no word).
constexpr int maxFields = 2;
const QString typeLetters = QStringLiteral("PSULD");
const QString modeLetters = QStringLiteral("RWAM");

// A field counts by its first letter; the whole field is letters, so "Part 2" or " The" is part of a name.
bool isFieldWord(const QString& field)
{
    if (field.isEmpty())
        return false;
    for (const QChar c : field) {
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))))
            return false;
    }
    const QChar first = field.at(0).toUpper();
    return typeLetters.contains(first) || modeLetters.contains(first);
}

MediaName::Mode modeOf(char letter)
{
    switch (letter) {
    case 'W': return MediaName::Mode::Write;
    case 'A': return MediaName::Mode::Append;
    case 'M': return MediaName::Mode::Modify;
    default: return MediaName::Mode::Read;
    }
}

// Cuts "0:" or ":" from the front; the drive number, or -1 when there was none.
int takeDrive(QString& text)
{
    int digits = 0;
    while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 0x80)
        ++digits;
    if (digits < text.size() && text.at(digits) == driveSeparator) {
        const int drive = digits > 0 ? text.left(digits).toInt() : -1;
        text.remove(0, digits + 1);
        return drive;
    }
    return -1;
}
} // namespace

MediaName MediaName::parse(const QString& text)
{
    MediaName result;
    QString rest = text;
    if (rest.startsWith(replaceMark)) {
        result.replace = true;
        rest.remove(0, 1);
    }

    if (rest.startsWith(listingMark)) {
        result.kind = Kind::Listing;
        rest.remove(0, 1);
        result.drive = takeDrive(rest);
        if (result.drive < 0) {
            // "$0" without a colon is the listing of drive 0.
            int digits = 0;
            while (digits < rest.size() && rest.at(digits).isDigit() && rest.at(digits).unicode() < 0x80)
                ++digits;
            if (digits > 0 && digits == rest.size()) {
                result.drive = rest.toInt();
                rest.clear();
            }
        }
        const int filter = rest.lastIndexOf(typeFilterMark);
        if (filter >= 0) {
            const QString type = rest.mid(filter + 1);
            if (!type.isEmpty())
                result.type = type.at(0).toUpper().toLatin1();
            rest.truncate(filter);
        }
        for (const QString& pattern : rest.split(fieldSeparator)) {
            if (!pattern.isEmpty())
                result.patterns << pattern;
        }
        result.name = rest;
        result.typed = rest;
        return result;
    }

    // A CMD-style path "/GAMES/:NAME" reads as "/GAMES/NAME".
    rest.replace(QLatin1String("/:"), QLatin1String("/"));
    result.drive = takeDrive(rest);
    while (rest.startsWith(driveSeparator))
        rest.remove(0, 1);
    if (rest == QLatin1String("/")) {
        rest.clear();
    } else if (rest.startsWith(QLatin1String("//"))) {
        result.fromTop = true;
        rest.remove(0, 2);
    } else if (rest.startsWith(QLatin1Char('/'))) {
        rest.remove(0, 1);
    }
    if (rest == QLatin1String("__")) {
        result.kind = Kind::Reset;
        return result;
    }
    if (rest.startsWith(upMark)) {
        result.upOne = true;
        rest.remove(0, 1);
    }
    if (rest == QLatin1String("!!")) {
        result.kind = Kind::MediaInfo;
        return result;
    }

    readFields(result, rest);
    return result;
}

MediaName MediaName::parseWrite(const QString& text)
{
    MediaName result;
    QString rest = text;
    if (rest.startsWith(replaceMark)) {
        result.replace = true;
        rest.remove(0, 1);
    }
    result.drive = takeDrive(rest);
    readFields(result, rest);
    if (!result.modeGiven)
        result.mode = Mode::Write;
    return result;
}

void MediaName::readFields(MediaName& result, QString rest)
{
    result.typed = rest;
    // The fields, from the end: a type and a mode in either order.
    for (int n = 0; n < maxFields; ++n) {
        const int comma = rest.lastIndexOf(fieldSeparator);
        if (comma < 0 || !isFieldWord(rest.mid(comma + 1)))
            break;
        const char letter = rest.at(comma + 1).toUpper().toLatin1();
        if (modeLetters.contains(QLatin1Char(letter))) {
            if (result.modeGiven)
                break;
            result.mode = modeOf(letter);
            result.modeGiven = true;
        } else {
            if (result.type != '\0')
                break;
            result.type = letter;
        }
        rest.truncate(comma);
    }
    result.name = rest;
}

bool MediaName::isPattern() const
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

int MediaName::entryType() const
{
    switch (type) {
    case 'D': return DiskLayout::typeDel;
    case 'S': return DiskLayout::typeSeq;
    case 'P': return DiskLayout::typePrg;
    case 'U': return DiskLayout::typeUsr;
    case 'L': return DiskLayout::typeRel;
    default: return -1;
    }
}
