// Writes and reads the text form of a trace: a commented header, then one record per line.
#include "trace.h"

#include "drivers/hostsave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace Trace {

namespace {

// Turns a board traffic trace into text and back. The formatting side writes the title, "# key
// value" lines and a blank line, then puts each record on one line; the parsing side walks such
// text line by line and stops at the first line it cannot read, keeping its number and the reason.
// Both sides share the constants and the event table here, so changing one of them changes the
// file format for writer and reader alike. A folder walk supplies the file entries the header
// describes.
const QByteArray headerMark = QByteArrayLiteral("# ");
const QByteArray titleLine = QByteArrayLiteral("# VELDRIN board traffic");
constexpr char omittedMark = '*';
// Keeps the text column apart from the hex column; the hex column never holds '|'.
const QByteArray textColumn = QByteArrayLiteral("  |");

// Indexed by the numeric value of EventKind when writing and searched by position when reading, so
// the order must follow the enum. A name must hold no blank, because the reader cuts it at the
// first one.
const char* const eventNames[] = {"lost", "opened", "reset", "port", "dropped", "setting"};

QByteArray yesNo(bool value)
{
    return value ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
}

// Names are percent-encoded so that blanks, odd bytes and line ends stay on their line.
QByteArray encodeName(const QString& name)
{
    // The slash is left as it is so paths stay readable: "a b/c" becomes "a%20b/c". The "file"
    // header line depends on this, since it is split at blanks into exactly three fields.
    return QUrl::toPercentEncoding(name, "/");
}

QString decodeName(const QByteArray& encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

QByteArray oneLine(const QString& text)
{
    // A line end left in the text would start a new line that the parser takes for a header line
    // or a record. The change cannot be undone on reading; CR LF becomes two blanks.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return flat.toUtf8();
}

bool isHexDigits(const QByteArray& text)
{
    // Empty text passes, so callers check the length as well.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool isPrintable(char c)
{
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they fail the
    // first test, otherwise the second.
    return c >= 0x20 && c < 0x7f;
}

} // namespace

QByteArray Record::playableBytes() const
{
    // Works on a copy, so the record keeps its own bytes. What was left out is known by size and
    // hash alone, so a fixed filler takes its place: 1, 8, 15 and so on, wrapping from 253 to 4.
    // As 7 is odd, 256 bytes in a row hold each value once. A part reaching past the end is cut
    // there.
    QByteArray playable = bytes;
    for (const OmittedBytes& part : omitted) {
        for (int i = 0; i < part.size && part.offset + i < playable.size(); ++i)
            playable[part.offset + i] = static_cast<char>((i * 7 + 1) & 0xFF);
    }
    return playable;
}

QByteArray sha1Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

namespace {

void listInto(const QDir& root, const QString& relative, int depth, QList<FileEntry>& entries, bool& truncated)
{
    // An empty relative path stands for the root itself.
    const QDir dir(relative.isEmpty() ? root.path() : root.filePath(relative));
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // Sorted by name and walked depth first: a folder's entry comes right before its content. The
    // limit is tested when a further entry turns up, so a full list with nothing after it does not
    // count as truncated. When a nested call stops at the limit, the loops above it meet the same
    // test at their next entry.
    for (const QFileInfo& info : infos) {
        if (entries.size() >= maxListingEntries) {
            truncated = true;
            return;
        }
        // A save under way is not part of the folder yet.
        if (HostSave::isTemporaryName(info.fileName()))
            continue;
        const QString path = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
        FileEntry entry;
        entry.path = path;
        if (info.isDir()) {
            entry.isFolder = true;
            entries << entry;
            // A linked folder may lead back up; its content is not described.
            if (!info.isSymLink()) {
                // The root is depth 0, so maxListingDepth levels are read. A folder on the last
                // level is listed without its content and marks the listing as truncated, even if
                // it is empty.
                if (depth + 1 < maxListingDepth)
                    listInto(root, path, depth + 1, entries, truncated);
                else
                    truncated = true;
            }
            continue;
        }
        // Devices and named pipes are never opened: reading one could block for ever.
        if (!info.isFile())
            continue;
        entry.size = info.size();
        // The hash reads the file as a stream, so a large file is not held in memory. A file that
        // cannot be opened or read to its end still gets 40 digits, because the parser refuses a
        // hash of another length. The size was taken earlier and may differ from what was hashed
        // if the file changes meanwhile.
        QFile file(info.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            entry.sha1Hex = hash.result().toHex();
        else
            entry.sha1Hex = QByteArray(40, '0');
        entries << entry;
    }
}

} // namespace

QList<FileEntry> listFolder(const QString& folder, bool* truncated)
{
    QList<FileEntry> entries;
    // The walk needs a flag to write to even when the caller passes null for truncated.
    bool cut = false;
    listInto(QDir(folder), QString(), 0, entries, cut);
    if (truncated)
        *truncated = cut;
    return entries;
}

QString directionName(Direction direction)
{
    // There is no default case; an event leaves the switch and gets the name after it.
    switch (direction) {
    case Direction::In:
        return QStringLiteral("in");
    case Direction::Out:
        return QStringLiteral("out");
    case Direction::Event:
        break;
    }
    return QStringLiteral("event");
}

QString eventName(EventKind kind)
{
    // There is no range check: a kind added to the enum needs its name in the table first.
    return QString::fromLatin1(eventNames[static_cast<int>(kind)]);
}

QByteArray formatHeader(const Header& header)
{
    QByteArray text;
    // An empty value still leaves the blank after the key, which reads back as an empty value.
    auto line = [&text](const QByteArray& key, const QByteArray& value) {
        text += headerMark + key + ' ' + value + '\n';
    };
    text += titleLine + '\n';
    // Stands before the other keys so that a reader meets an unknown format before it tries lines
    // it may not understand.
    line("format", QByteArray::number(header.format));
    line("version", oneLine(header.programVersion));
    line("device", QByteArray::number(header.deviceNumber));
    // The numbers are separated by single blanks; the reader wants exactly five and fails on a
    // double blank.
    QByteArray pins;
    for (unsigned int pin : header.pins)
        pins += (pins.isEmpty() ? "" : " ") + QByteArray::number(pin);
    line("pins", pins);
    line("filters", oneLine(header.imageFilters));
    line("show-directories", yesNo(header.showDirectories));
    line("write-protected", yesNo(header.writeProtected));
    line("browse-whole-file-system", yesNo(header.browseWholeFileSystem));
    line("writable-images", yesNo(header.writableImages));
    line("folder", encodeName(header.folderName));
    line("current", encodeName(header.currentFolder));
    line("file-data", header.fileDataKept ? QByteArrayLiteral("kept") : QByteArrayLiteral("left-out"));
    line("link", header.connected ? QByteArrayLiteral("connected") : QByteArrayLiteral("waiting"));
    // A file line looks like "# file 174848 HASH games/disk%201.d64"; a folder has neither size
    // nor hash.
    for (const FileEntry& entry : header.files) {
        if (entry.isFolder)
            line("dir", encodeName(entry.path));
        else
            line("file", QByteArray::number(entry.size) + ' ' + entry.sha1Hex + ' ' + encodeName(entry.path));
    }
    // Written only when something was cut.
    if (header.listingTruncated)
        line("listing", "truncated");
    // The blank line ends the header; from there on the parser takes "#" lines for remarks.
    text += '\n';
    return text;
}

QByteArray formatRecord(const Record& record)
{
    // The padding is for the eye, as the parser trims it. Twelve digits of microseconds last about
    // eleven and a half days; a longer number widens the column and is not cut.
    QByteArray text = QByteArray::number(record.micros).rightJustified(12, ' ');
    text += ' ';
    text += directionName(record.direction).toLatin1().leftJustified(5, ' ') + ' ';
    if (record.direction == Direction::Event) {
        text += eventName(record.event).toLatin1();
        // The detail runs to the end of the line, so it may hold blanks but no line end.
        if (!record.detail.isEmpty())
            text += ' ' + oneLine(record.detail);
        text += '\n';
        return text;
    }
    text += formatBytes(record.bytes, record.omitted) + '\n';
    return text;
}

namespace {

// Appends n bytes as hex tokens, each after a blank unless it is the first of the record, and their text.
// Written straight into storage sized once: the recorder's writer formats every byte of the traffic.
void appendBytes(QByteArray& hex, QByteArray& printable, const char* data, int n)
{
    static const char digits[] = "0123456789abcdef";
    const int hexStart = hex.size();
    const int printableStart = printable.size();
    // Three characters a byte is the upper bound: a blank and two digits. The first byte of a
    // record has no blank, so three bytes at the start take 8 of 9 characters, and the last resize
    // drops the rest.
    hex.resize(hexStart + n * 3);
    printable.resize(printableStart + n);
    // Taken after both resizes, which may move the storage.
    char* h = hex.data() + hexStart;
    char* p = printable.data() + printableStart;
    for (int i = 0; i < n; ++i) {
        // Unsigned, because a negative value shifted right would index before the digits table.
        // 0xA9 gives "a" and "9".
        const auto c = static_cast<unsigned char>(data[i]);
        if (hexStart > 0 || i > 0)
            *h++ = ' ';
        *h++ = digits[c >> 4];
        *h++ = digits[c & 0x0F];
        *p++ = isPrintable(static_cast<char>(c)) ? static_cast<char>(c) : '.';
    }
    hex.resize(int(h - hex.constData()));
}

} // namespace

QByteArray formatBytes(const QByteArray& bytes, const QList<OmittedBytes>& omitted)
{
    QByteArray hex;
    QByteArray printable;
    hex.reserve(bytes.size() * 3 + omitted.size() * 48 + textColumn.size() + 1);
    int at = 0;
    // Parts must come in order of offset and not overlap. One that starts before the current place
    // or past the end is skipped, and bytes it covers are then written out in hex. With two bytes
    // left out at offset 1 of four, the line reads "41 *2:HASH 44  |A{2 bytes}D|".
    for (const OmittedBytes& part : omitted) {
        if (part.offset < at || part.offset > bytes.size())
            continue;
        appendBytes(hex, printable, bytes.constData() + at, part.offset - at);
        if (!hex.isEmpty())
            hex += ' ';
        hex += omittedMark + QByteArray::number(part.size) + ':' + part.sha1Hex;
        printable += '{' + QByteArray::number(part.size) + " bytes}";
        // Held to the end of the bytes, or the count for the last stretch would be negative.
        at = qMin(part.offset + part.size, static_cast<int>(bytes.size()));
    }
    appendBytes(hex, printable, bytes.constData() + at, static_cast<int>(bytes.size()) - at);
    hex += textColumn;
    hex += printable;
    hex += '|';
    return hex;
}

namespace {

// Reads single lines into the header it refers to and into the record it is handed. A method that
// returns false has set error; the line number is added by parseTrace.
struct LineParser
{
    Header& header;
    QString error;

    bool headerLine(const QByteArray& line)
    {
        // A repeated title or a bare "#" carries nothing and is passed over.
        if (line == titleLine || line == "#")
            return true;
        if (!line.startsWith(headerMark)) {
            error = QStringLiteral("a header line starts with \"# \"");
            return false;
        }
        // Only the first blank separates, so a version or a filter list keeps its own blanks.
        const QByteArray body = line.mid(headerMark.size());
        const int blank = body.indexOf(' ');
        const QByteArray key = blank < 0 ? body : body.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : body.mid(blank + 1);
        bool ok = true;
        if (key == "format") {
            // A number of another format gets its own message; text that is no number falls
            // through to the general one at the end.
            header.format = value.toInt(&ok);
            if (ok && header.format != currentFormat) {
                error = QStringLiteral("trace format %1 is not known (this program reads format %2)")
                            .arg(header.format)
                            .arg(currentFormat);
                return false;
            }
        } else if (key == "version") {
            header.programVersion = QString::fromUtf8(value);
        } else if (key == "device") {
            header.deviceNumber = value.toUShort(&ok);
        } else if (key == "pins") {
            // Cleared first, so a repeated line replaces the pins and does not add to them.
            header.pins.clear();
            for (const QByteArray& pin : value.split(' ')) {
                header.pins << pin.toUInt(&ok);
                // Stops at the first bad number, since the next conversion would overwrite ok.
                if (!ok)
                    break;
            }
            ok = ok && header.pins.size() == 5;
        } else if (key == "filters") {
            header.imageFilters = QString::fromUtf8(value);
        } else if (key == "show-directories" || key == "write-protected" || key == "browse-whole-file-system"
                   || key == "writable-images") {
            // The four switches share one check; the key picks the field that is set.
            ok = value == "yes" || value == "no";
            bool& flag = key == "write-protected" ? header.writeProtected
                : key == "show-directories"       ? header.showDirectories
                : key == "writable-images"        ? header.writableImages
                                                  : header.browseWholeFileSystem;
            flag = value == "yes";
        } else if (key == "folder") {
            header.folderName = decodeName(value);
        } else if (key == "current") {
            header.currentFolder = decodeName(value);
        } else if (key == "file-data") {
            ok = value == "kept" || value == "left-out";
            header.fileDataKept = value == "kept";
        } else if (key == "link") {
            ok = value == "connected" || value == "waiting";
            header.connected = value == "connected";
        } else if ((key == "dir" || key == "file") && header.files.size() >= maxListingEntries) {
            // A recorder never describes more; a longer list is made up, and a replay would build it.
            error = QStringLiteral("the header describes more than %1 entries").arg(maxListingEntries);
            return false;
        } else if (key == "dir") {
            FileEntry entry;
            entry.path = decodeName(value);
            entry.isFolder = true;
            ok = !value.isEmpty();
            header.files << entry;
        } else if (key == "file") {
            const QList<QByteArray> fields = value.split(' ');
            FileEntry entry;
            ok = fields.size() == 3;
            if (ok)
                entry.size = fields.at(0).toLongLong(&ok);
            // The order matters: the second field is looked at only once three fields are known to
            // exist.
            ok = ok && entry.size >= 0 && fields.at(1).size() == 40 && isHexDigits(fields.at(1));
            if (ok) {
                // Lower case, as sha1Hex writes it, so the two can be compared directly.
                entry.sha1Hex = fields.at(1).toLower();
                entry.path = decodeName(fields.at(2));
                ok = !entry.path.isEmpty();
            }
            header.files << entry;
        } else if (key == "listing") {
            header.listingTruncated = value == "truncated";
        }
        // Keys this reader does not know come from a later program and are passed over.
        if (!ok)
            error = QStringLiteral("the header's \"%1\" line cannot be read").arg(QString::fromLatin1(key));
        return ok;
    }

    bool recordLine(const QByteArray& line, Record& record)
    {
        // Takes off the padding before the time, so the first blank is the one after it.
        const QByteArray simplified = line.trimmed();
        const int firstBlank = simplified.indexOf(' ');
        if (firstBlank <= 0) {
            error = QStringLiteral("a record has a time, a direction and its content");
            return false;
        }
        bool ok = false;
        record.micros = simplified.left(firstBlank).toLongLong(&ok);
        if (!ok || record.micros < 0) {
            error = QStringLiteral("the time stamp is no number of microseconds");
            return false;
        }
        QByteArray rest = simplified.mid(firstBlank + 1).trimmed();
        const int secondBlank = rest.indexOf(' ');
        const QByteArray direction = secondBlank < 0 ? rest : rest.left(secondBlank);
        rest = secondBlank < 0 ? QByteArray() : rest.mid(secondBlank + 1).trimmed();
        if (direction == "event")
            return eventRecord(rest, record);
        if (direction == "in")
            record.direction = Direction::In;
        else if (direction == "out")
            record.direction = Direction::Out;
        else {
            error = QStringLiteral("\"%1\" is no direction (in, out or event)").arg(QString::fromLatin1(direction));
            return false;
        }
        // The text column is for people and is not read back; a record without it is accepted. The
        // first "|" is the right place to cut even if the text holds more of them.
        const int text = rest.indexOf('|');
        const QByteArray hex = (text < 0 ? rest : rest.left(text)).trimmed();
        if (hex.isEmpty()) {
            error = QStringLiteral("the record holds no bytes");
            return false;
        }
        for (const QByteArray& token : hex.split(' ')) {
            if (token.isEmpty())
                continue;
            if (token.startsWith(omittedMark)) {
                const int colon = token.indexOf(':');
                OmittedBytes part;
                // The offset is the number of bytes gathered so far, so parts come out in the
                // ascending order formatBytes needs.
                part.offset = record.bytes.size();
                // The colon must leave room for a digit after the mark; "*:HASH" gives size 0 and
                // is refused below.
                part.size = colon > 1 ? token.mid(1, colon - 1).toInt(&ok) : 0;
                part.sha1Hex = colon > 1 ? token.mid(colon + 1).toLower() : QByteArray();
                // The limit on the size keeps a short token from asking for a huge block of
                // memory.
                if (!ok || part.size <= 0 || part.size > maxLineLength || part.sha1Hex.size() != 40
                    || !isHexDigits(part.sha1Hex)) {
                    error = QStringLiteral("\"%1\" is no count and hash of left-out bytes").arg(QString::fromLatin1(token));
                    return false;
                }
                record.omitted << part;
                // Zeros hold the place so that later bytes keep their offsets: "41 *2:HASH 44"
                // becomes 41 00 00 44 with a part of size 2 at offset 1. playableBytes puts its
                // filler there.
                record.bytes.append(QByteArray(part.size, '\0'));
                continue;
            }
            // Checked before converting, because fromHex skips characters that are not hex digits
            // and would not report them.
            if (token.size() != 2 || !isHexDigits(token)) {
                error = QStringLiteral("\"%1\" is no byte in hex").arg(QString::fromLatin1(token.left(16)));
                return false;
            }
            record.bytes.append(QByteArray::fromHex(token));
        }
        return true;
    }

    bool eventRecord(const QByteArray& rest, Record& record)
    {
        record.direction = Direction::Event;
        const int blank = rest.indexOf(' ');
        const QByteArray name = blank < 0 ? rest : rest.left(blank);
        record.detail = blank < 0 ? QString() : QString::fromUtf8(rest.mid(blank + 1));
        // The position found is the enum value. An unknown event fails the trace, unlike an
        // unknown header key.
        for (int kind = 0; kind < int(sizeof eventNames / sizeof *eventNames); ++kind) {
            if (name == eventNames[kind]) {
                record.event = static_cast<EventKind>(kind);
                return true;
            }
        }
        error = QStringLiteral("\"%1\" is no event this program knows").arg(QString::fromLatin1(name.left(32)));
        return false;
    }
};

} // namespace

ReadResult parseTrace(const QByteArray& text)
{
    ReadResult result;
    // The parser fills result.header in place, so a failed parse still returns the header and
    // records read before the bad line.
    LineParser parser {result.header, QString()};
    bool inHeader = true;
    bool sawTitle = false;
    int lineNumber = 0;
    for (int at = 0; at < text.size();) {
        // The last line may lack its line end.
        int end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(at, end - at);
        at = end + 1;
        ++lineNumber;
        // The file is read as raw bytes, so lines ending in CR LF still carry the CR here.
        if (line.endsWith('\r'))
            line.chop(1);
        auto fail = [&](const QString& why) {
            result.errorLine = lineNumber;
            result.error = why;
            return result;
        };
        if (line.size() > maxLineLength)
            return fail(QStringLiteral("the line is longer than %1 characters").arg(maxLineLength));
        // The title must be the very first line; not even a blank line may precede it.
        if (lineNumber == 1) {
            if (line != titleLine)
                return fail(QStringLiteral("this is no trace of board traffic (it starts without \"%1\")")
                                .arg(QString::fromLatin1(titleLine)));
            sawTitle = true;
            continue;
        }
        // Ends the header the first time; between records blank lines mean nothing.
        if (line.trimmed().isEmpty()) {
            inHeader = false;
            continue;
        }
        if (line.startsWith('#')) {
            if (!inHeader)
                continue; // a remark among the records
            if (!parser.headerLine(line))
                return fail(parser.error);
            continue;
        }
        // A record ends the header too, so the blank line before it may be missing.
        inHeader = false;
        Record record;
        // Keeps the record's place in the text, counted from 1 with header, blank and remark lines
        // included.
        record.line = lineNumber;
        if (!parser.recordLine(line, record))
            return fail(parser.error);
        result.records << record;
    }
    // Reached only for empty text, since any first line has either matched the title or failed.
    if (!sawTitle) {
        result.errorLine = 1;
        result.error = QStringLiteral("the trace is empty");
        return result;
    }
    result.ok = true;
    return result;
}

ReadResult readTrace(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    // Tested before reading, because readAll takes the whole file into memory. Errors found here
    // concern the file as a whole and set no line number.
    if (file.size() > maxTraceBytes) {
        ReadResult result;
        result.error = QStringLiteral("%1 is larger than %2 bytes, more than a trace this program reads")
                           .arg(fileName)
                           .arg(maxTraceBytes);
        return result;
    }
    return parseTrace(file.readAll());
}

} // namespace Trace
