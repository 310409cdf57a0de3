// The trace file of the board's traffic: its header, its records, and their text form (written and read).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Trace {

// Who a record is from: the board's bytes, the host's answer, or something that happened to the link.
enum class Direction {
    In,
    Out,
    Event,
};

// What happened to the link besides bytes.
enum class EventKind {
    PortLost,   // the port's device went away (a board unplugged)
    PortOpened, // the port is open again after a loss
    LinkReset,  // the user's reset of the link
    PortChanged, // another port was chosen; the connection ends
    Dropped,    // the recorder had to leave records out (its memory bound was reached)
    Setting,    // a setting that shapes the answers changed: its header key and new value
};

// Bytes of a record that the trace keeps only as their count and hash (file data left out).
struct OmittedBytes
{
    int offset = 0;      // where in the record they stood
    int size = 0;
    QByteArray sha1Hex; // 40 lower-case hex digits
};

struct Record
{
    qint64 micros = 0; // since the start of the recording
    Direction direction = Direction::In;
    // In and Out: the record's bytes; where file data was left out, its place holds size zero bytes and
    // omitted says so.
    QByteArray bytes;
    QList<OmittedBytes> omitted;
    // Event records.
    EventKind event = EventKind::PortLost;
    QString detail;
    // The record's line in the trace file (1-based), set by the reader.
    int line = 0;

    // The bytes a replay can send: omitted parts are filled with a fixed pattern.
    QByteArray playableBytes() const;
};

// One served file as the recording started, by its path relative to the served folder ('/' separated).
struct FileEntry
{
    QString path;
    qint64 size = 0;
    QByteArray sha1Hex;
    bool isFolder = false;
};

// The settings that shape the answers, and the served folder.
struct Header
{
    int format = 1;
    QString programVersion;
    unsigned short deviceNumber = 8;
    // ATN, clock, data, reset and SRQ-in pins: they travel in the accept reply.
    // Appended rather than from a brace list, which GCC 12 at -O2 takes for an uninitialised read on Qt 6.
    QList<unsigned int> pins = QList<unsigned int>() << 5 << 4 << 3 << 7 << 2;
    QString imageFilters;
    bool showDirectories = false;
    bool writeProtected = false;
    // Whether the board may navigate and read outside the served folder.
    bool browseWholeFileSystem = false;
    // Whether the board may write into mounted disk images.
    bool writableImages = false;
    // Only the served folder's own name: where it lies on the recording machine is nobody's business.
    QString folderName;
    // Where in the served folder the host stood, relative ('.' for the folder itself).
    QString currentFolder = QStringLiteral(".");
    bool fileDataKept = false;
    // The board was connected when the recording started: the trace begins mid-connection, without the
    // handshake, and a replay starts connected.
    bool connected = false;
    QList<FileEntry> files;
    // The listing of the folder stopped at its bound; the rest of the folder is not described.
    bool listingTruncated = false;
};

constexpr int currentFormat = 1;
// The listing of the served folder goes at most this deep and names at most this many entries.
constexpr int maxListingDepth = 8;
constexpr int maxListingEntries = 20000;
// A record line longer than this is damaged (the longest frame is 255 bytes, an answer a few more).
constexpr int maxLineLength = 8192;
// A longer trace file is not read (it is read whole into memory).
constexpr qint64 maxTraceBytes = qint64(1) << 30;

// Lists folder (recursively, within the bounds above) with the size and SHA-1 of every file.
QList<FileEntry> listFolder(const QString& folder, bool* truncated = nullptr);
QByteArray sha1Hex(const QByteArray& bytes);

QString directionName(Direction direction);
QString eventName(EventKind kind);

// The header's lines, each ending with a newline; the last one is the blank line before the records.
QByteArray formatHeader(const Header& header);
// One record's line with its newline.
QByteArray formatRecord(const Record& record);
// The bytes as a record shows them: hex (left-out parts as their count and hash), then the printable text.
QByteArray formatBytes(const QByteArray& bytes, const QList<OmittedBytes>& omitted = {});

// A whole trace read back: the first damaged line stops the reading and is reported with its number.
struct ReadResult
{
    Header header;
    QList<Record> records;
    bool ok = false;
    int errorLine = 0;
    QString error;
};

ReadResult readTrace(const QString& fileName);
ReadResult parseTrace(const QByteArray& text);

} // namespace Trace
