// The replay of a trace: a fresh Channels and board link on a copy of the folder, fed the board's recorded bytes
// in order as fast as they are answered.
#include "tracereplayer.h"

#include "appsettings.h"
#include "boardlink.h"
#include "channels.h"
#include "protocol/wire.h"

#include "drivers/hostsave.h"
#include "drivers/listingline.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TraceReplay {

namespace {

// The replay's serial port: keeps what the host writes.
class CaptureDevice : public QIODevice
{
public:
    // Hands over what was written since the last call and empties the store, so that play() can
    // add the result to m_pending without counting a byte twice.
    QByteArray take()
    {
        const QByteArray bytes = m_written;
        m_written.clear();
        return bytes;
    }
    // Sequential, like a real serial port: the device has no size and no position to seek to.
    bool isSequential() const override { return true; }

protected:
    // There is nothing to read here: the recorded board bytes reach the link through
    // BoardLink::receive() in play(), not through the port.
    qint64 readData(char*, qint64) override { return 0; }
    // Takes the whole block and reports it as written, so a replayed answer is not cut short by
    // the port.
    qint64 writeData(const char* data, qint64 length) override
    {
        m_written.append(data, static_cast<int>(length));
        return length;
    }

private:
    QByteArray m_written;
};

// The host's board output during a replay: answers go to the link; nobody watches.
class ReplayListener : public Channels::IBoardOutput
{
public:
    // The settings are the Player's own object, held by reference: a device number set by the host
    // and one set by a recorded "device" change land in the same field.
    ReplayListener(BoardLink& link, AppSettings& settings, bool writeProtected)
        : m_link(link)
        , m_settings(settings)
        , m_writeProtected(writeProtected)
    {
    }
    bool isWriteProtected() const override { return m_writeProtected; }
    // Not part of IBoardOutput: Player::setting() calls it when the trace records a change of the
    // write protection.
    void setWriteProtected(bool on) { m_writeProtected = on; }
    unsigned short deviceNumber() const override { return m_settings.deviceNumber; }
    void setDeviceNumber(unsigned short number) override { m_settings.deviceNumber = number; }
    void writePort(const QByteArray& data, bool flush) override { m_link.writePort(data, flush); }

private:
    BoardLink& m_link;
    AppSettings& m_settings;
    bool m_writeProtected;
};

struct CopyBudget
{
    qint64 bytes = 0;
    int entries = 0;
    // What was not copied as it is, for the replay's notes.
    QStringList changes;
};

// Set by SIGINT and SIGTERM while a replay from the command line runs: the replay stops at its next step
// and its temporary folder goes with it, as on any other end.
volatile std::sig_atomic_t interruptedBySignal = 0;

void noteInterruption(int)
{
    interruptedBySignal = 1;
}

bool interrupted()
{
    return interruptedBySignal != 0;
}

const QString interruptedText = QStringLiteral("The replay was interrupted.");

// Catches SIGINT and SIGTERM for its lifetime, then puts back what was there.
class InterruptionCatcher
{
public:
    InterruptionCatcher()
    {
        interruptedBySignal = 0;
        struct sigaction action {};
        action.sa_handler = noteInterruption;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previousInt);
        ::sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~InterruptionCatcher()
    {
        ::sigaction(SIGINT, &m_previousInt, nullptr);
        ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    }
    InterruptionCatcher(const InterruptionCatcher&) = delete;
    InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

// A replay's temporary folder is "veldrin-replay.PID.XXXXXX": a run killed outright cannot remove it, the
// next replay does.
const QString workFolderPrefix = QStringLiteral("veldrin-replay.");

void removeStaleWorkFolders()
{
    const QDir temp(QDir::tempPath());
    const QStringList found = temp.entryList({workFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks);
    for (const QString& name : found) {
        const QStringList fields = name.split(QLatin1Char('.'));
        bool isNumber = false;
        const qint64 pid = fields.size() == 3 ? fields.at(1).toLongLong(&isNumber) : 0;
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        // Only a run that is gone, and only a folder of this user.
        struct stat info {};
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH
            || ::lstat(QFile::encodeName(temp.filePath(name)).constData(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        QDir(temp.filePath(name)).removeRecursively();
    }
}

bool isInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool countEntry(CopyBudget& budget, QString& error)
{
    if (++budget.entries <= maxCopyEntries)
        return true;
    error = QStringLiteral("the folder holds more than %1 entries").arg(maxCopyEntries);
    return false;
}

bool copyFile(const QString& from, qint64 size, const QString& to, CopyBudget& budget, QString& error)
{
    budget.bytes += size;
    if (budget.bytes > maxCopyBytes) {
        error = QStringLiteral("the folder holds more than %1 bytes").arg(maxCopyBytes);
        return false;
    }
    // A copied file keeps its permissions (a read-only file stays one); QFile::copy sees to that.
    if (!QFile::copy(from, to)) {
        error = QStringLiteral("cannot copy %1").arg(from);
        return false;
    }
    return true;
}

// Copies from (a real folder below root, both canonical) into to: files and folders, and links so that
// nothing in the copy leads out of it. A link to something inside stays a link, written as the way there
// through real folders (a link's own text may pass through other links); a link to a file outside becomes
// a copy of that file; a link to a folder outside, a broken link, devices and named pipes are left out.
// Saves under way (their temporary files) are no part of the folder.
bool copyTree(const QString& root, const QString& from, const QString& to, CopyBudget& budget, QString& error)
{
    const QFileInfoList infos = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                         | QDir::System);
    for (const QFileInfo& info : infos) {
        if (interrupted()) {
            error = interruptedText;
            return false;
        }
        if (HostSave::isTemporaryName(info.fileName()))
            continue;
        if (!countEntry(budget, error))
            return false;
        const QString target = QDir(to).filePath(info.fileName());
        const QString shown = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            const QString pointsTo = info.canonicalFilePath();
            if (pointsTo.isEmpty()) {
                budget.changes << QStringLiteral("The link %1 leads nowhere: left out.").arg(shown);
            } else if (isInside(pointsTo, root)) {
                if (!QFile::link(QDir(from).relativeFilePath(pointsTo), target)) {
                    error = QStringLiteral("cannot copy the link %1").arg(info.filePath());
                    return false;
                }
            } else if (info.isFile()) {
                if (!copyFile(pointsTo, info.size(), target, budget, error))
                    return false;
                budget.changes << QStringLiteral("The link %1 leads out of the folder: copied as the file it points to.")
                                      .arg(shown);
            } else {
                budget.changes << QStringLiteral("The link %1 leads out of the folder: left out.").arg(shown);
            }
            continue;
        }
        if (info.isDir()) {
            if (!QDir().mkpath(target) || !copyTree(root, info.filePath(), target, budget, error))
                return false;
            continue;
        }
        if (info.isFile() && !copyFile(info.filePath(), info.size(), target, budget, error))
            return false;
    }
    return true;
}

// Makes the header's folders and files (of the recorded sizes) in to. The header is outside input: it is
// refused whole, before anything is made, when it names a place outside the folder or more entries or
// bytes than a copied folder may hold.
bool rebuildFolder(const Trace::Header& header, const QString& to, QString& error)
{
    if (header.files.size() > maxCopyEntries) {
        error = QStringLiteral("the header describes more than %1 entries").arg(maxCopyEntries);
        return false;
    }
    qint64 total = 0;
    QStringList paths;
    for (const Trace::FileEntry& entry : header.files) {
        // Only names below the folder.
        const QString clean = QDir::cleanPath(entry.path);
        if (clean.isEmpty() || clean == QLatin1String(".") || QDir::isAbsolutePath(clean)
            || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../"))) {
            error = QStringLiteral("the header names %1, which lies outside its folder").arg(entry.path);
            return false;
        }
        paths << clean;
        if (entry.isFolder)
            continue;
        total += entry.size;
        if (total > maxCopyBytes) {
            error = QStringLiteral("the header's files hold more than %1 bytes").arg(maxCopyBytes);
            return false;
        }
    }
    QByteArray block(64 * 1024, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + 1) & 0xFF);
    for (int n = 0; n < header.files.size(); ++n) {
        if (interrupted()) {
            error = interruptedText;
            return false;
        }
        const Trace::FileEntry& entry = header.files.at(n);
        const QString path = QDir(to).filePath(paths.at(n));
        if (entry.isFolder) {
            if (!QDir().mkpath(path)) {
                error = QStringLiteral("cannot make the folder %1").arg(paths.at(n));
                return false;
            }
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot make the file %1").arg(paths.at(n));
            return false;
        }
        for (qint64 left = entry.size; left > 0;) {
            const qint64 chunk = qMin<qint64>(left, block.size());
            if (file.write(block.constData(), chunk) != chunk) {
                error = QStringLiteral("cannot write the file %1").arg(paths.at(n));
                return false;
            }
            left -= chunk;
        }
    }
    return true;
}

// What differs between the folder a replay serves and the recorded one.
QStringList folderDifferences(const Trace::Header& header, const QString& folder)
{
    // Starts as everything in the served folder, by path. Entries named in the header are taken
    // out as they are compared, so what remains at the end was not recorded.
    QMap<QString, Trace::FileEntry> now;
    for (const Trace::FileEntry& entry : Trace::listFolder(folder))
        now.insert(entry.path, entry);
    QStringList differences;
    for (const Trace::FileEntry& entry : header.files) {
        const auto found = now.constFind(entry.path);
        if (found == now.constEnd())
            differences << QStringLiteral("%1 is missing").arg(entry.path);
        else if (!entry.isFolder && (found->size != entry.size || found->sha1Hex != entry.sha1Hex))
            differences << QStringLiteral("%1 is not the recorded file").arg(entry.path);
        now.remove(entry.path);
    }
    for (const Trace::FileEntry& entry : now)
        differences << QStringLiteral("%1 was not in the recorded folder").arg(entry.path);
    return differences;
}

bool isReadChunk(const QByteArray& bytes)
{
    return bytes.size() > 2 && (bytes.at(0) == Wire::chunkResponse || bytes.at(0) == Wire::lastChunkResponse)
        && static_cast<unsigned char>(bytes.at(1)) + 2 == bytes.size();
}

// The moment and the JiffyDOS setting of a recorded accept reply, so that the replayed one says the same.
bool recordedAccept(const QByteArray& bytes, QDateTime& moment, bool& jiffyDos)
{
    static const QRegularExpression stamp(
        QStringLiteral("^") + QRegularExpression::escape(QString::fromLatin1(Wire::acceptReply))
        + QStringLiteral(".*\\|(\\d{4}-\\d\\d-\\d\\d\\.\\d\\d:\\d\\d:\\d\\d)(?:\\|(\\d+))?\\r$"));
    const QRegularExpressionMatch match = stamp.match(QString::fromLatin1(bytes));
    if (!match.hasMatch())
        return false;
    moment = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd.hh:mm:ss"));
    jiffyDos = match.captured(2) != QString::number(Wire::jiffyDosOff);
    return moment.isValid();
}

QString hexOf(const QByteArray& bytes, const QList<Trace::OmittedBytes>& omitted = {})
{
    return QString::fromLatin1(Trace::formatBytes(bytes, omitted));
}

class Player
{
public:
    // root is the served folder, current where in it (or beyond it) the host stood.
    Player(const Trace::ReadResult& trace, const QString& root, const QString& current, bool dataBySize,
           Result& result)
        : m_trace(trace)
        , m_result(result)
        , m_dataBySize(dataBySize)
        , m_link(m_channels, m_settings)
        , m_listener(m_link, m_settings, trace.header.writeProtected)
    {
        const Trace::Header& header = trace.header;
        m_settings.deviceNumber = header.deviceNumber;
        if (header.pins.size() == 5) {
            m_settings.atnPin = header.pins.at(0);
            m_settings.clockPin = header.pins.at(1);
            m_settings.dataPin = header.pins.at(2);
            m_settings.resetPin = header.pins.at(3);
            m_settings.srqInPin = header.pins.at(4);
        }
        m_settings.imageFilters = header.imageFilters;
        m_settings.showDirectories = header.showDirectories;
        m_channels.setImageFilters(header.imageFilters, header.showDirectories);
        m_channels.changeNativeFSDirectory(root);
        m_channels.setBrowseWholeFileSystem(header.browseWholeFileSystem);
        m_channels.setImagesWritable(header.writableImages);
        if (!m_channels.changeCurrentFolder(current))
            result.notes << QStringLiteral("The recorded current folder %1 is not there; the replay starts in the folder itself.")
                                .arg(header.currentFolder);
        m_channels.setOutput(&m_listener);
        m_link.setPort(&m_port);
        m_link.setClock([this] { return m_moment; });
        m_link.openPort();
        // A recording begun mid-connection has no handshake: the link is connected as it was.
        if (header.connected)
            m_link.setConnected(true);
    }
    ~Player() { m_channels.setOutput(nullptr); }

    bool play()
    {
        const QList<Trace::Record>& records = m_trace.records;
        for (int i = 0; i < records.size(); ++i) {
            const Trace::Record& record = records.at(i);
            m_result.recordsPlayed = i;
            if (interrupted()) {
                m_result.error = interruptedText;
                return false;
            }
            switch (record.direction) {
            case Trace::Direction::In:
                // Bytes the host sent since the last recorded answer were never recorded.
                if (i > 0 && records.at(i - 1).direction != Trace::Direction::In && !m_pending.isEmpty())
                    return extra(i, record);
                setMomentFrom(i + 1);
                if (!record.omitted.isEmpty() && !m_dataBySize) {
                    m_dataBySize = true;
                    m_result.notes << QStringLiteral(
                        "Record %1 sends SAVE data the trace left out; a made-up stand-in was sent, so later "
                        "LOAD data is compared by size only.")
                                          .arg(i + 1);
                }
                m_link.receive(record.playableBytes());
                break;
            case Trace::Direction::Out:
                if (!compare(i, record))
                    return false;
                break;
            case Trace::Direction::Event:
                if (!event(i, record))
                    return false;
                break;
            }
            m_pending += m_port.take();
        }
        m_result.recordsPlayed = records.size();
        if (!m_pending.isEmpty()) {
            m_result.differenceRecord = records.size() + 1;
            m_result.recorded = QStringLiteral("(the trace ends)");
            m_result.replayed = hexOf(m_pending);
            return false;
        }
        return true;
    }

private:
    void setMomentFrom(int index)
    {
        const QList<Trace::Record>& records = m_trace.records;
        for (int i = index; i < records.size() && records.at(i).direction != Trace::Direction::In; ++i) {
            if (records.at(i).direction == Trace::Direction::Out
                && recordedAccept(records.at(i).bytes, m_moment, m_settings.jiffyDos))
                return;
        }
    }

    void differsAt(int index, const Trace::Record& record)
    {
        m_result.differenceRecord = index + 1;
        m_result.differenceLine = record.line;
        m_result.differenceMicros = record.micros;
    }

    // Reports answers the recording does not have. play() asks for this only where an In record
    // follows something other than an In record: between two In records, waiting bytes may still
    // be matched by a later Out record.
    bool extra(int index, const Trace::Record& before)
    {
        differsAt(index, before);
        m_result.recorded = QStringLiteral("(no answer before the next request)");
        m_result.replayed = hexOf(m_pending);
        return false;
    }

    static bool isBlocksFreeLine(const QByteArray& bytes)
    {
        static const QByteArray text = CBM::toWire(ListingLine::blocksFree());
        return bytes.size() == 2 + Wire::lineNumberSize + text.size() && bytes.at(0) == Wire::lineResponse
               && bytes.endsWith(text);
    }

    bool compare(int index, const Trace::Record& record)
    {
        const int size = record.bytes.size();
        const QByteArray replayed = m_pending.left(size);
        bool same = replayed.size() == size;
        const bool chunkBySize = m_dataBySize && isReadChunk(record.bytes);
        // Positions compared by hash or not at all are skipped in the byte comparison.
        QVector<bool> skip(size, false);
        for (const Trace::OmittedBytes& part : record.omitted) {
            for (int k = part.offset; k < part.offset + part.size && k < size; ++k)
                skip[k] = true;
            if (same && !chunkBySize && Trace::sha1Hex(replayed.mid(part.offset, part.size)) != part.sha1Hex)
                same = false;
        }
        if (chunkBySize) {
            for (int k = 2; k < size; ++k)
                skip[k] = true;
        }
        // A folder's free blocks are the free space of the host that replays, not of the one that recorded.
        if (isBlocksFreeLine(record.bytes)) {
            for (int k = 2; k < 2 + Wire::lineNumberSize; ++k)
                skip[k] = true;
        }
        for (int k = 0; same && k < size; ++k) {
            if (!skip[k] && replayed.at(k) != record.bytes.at(k))
                same = false;
        }
        if (same) {
            m_pending.remove(0, size);
            return true;
        }
        differsAt(index, record);
        m_result.recorded = hexOf(record.bytes, record.omitted);
        // The replayed side is shown as the recorded one is: hashes where the trace keeps only hashes.
        QList<Trace::OmittedBytes> shown;
        for (const Trace::OmittedBytes& part : record.omitted) {
            if (part.offset + part.size <= replayed.size()) {
                Trace::OmittedBytes mine = part;
                mine.sha1Hex = Trace::sha1Hex(replayed.mid(part.offset, part.size));
                shown << mine;
            }
        }
        m_result.replayed = replayed.isEmpty() ? QStringLiteral("(nothing)") : hexOf(replayed, shown);
        return false;
    }

    // Repeats on the link what happened to it while recording. Returns false when the replay
    // cannot go on.
    bool event(int index, const Trace::Record& record)
    {
        switch (record.event) {
        case Trace::EventKind::PortLost:
            m_link.portLost(QStringLiteral("replay"), record.detail);
            break;
        case Trace::EventKind::PortOpened:
            m_link.openPort();
            break;
        case Trace::EventKind::LinkReset:
            m_link.resetLink();
            break;
        case Trace::EventKind::PortChanged:
            // The same capture device stands for the old port and the new one, so the change is
            // played as a disconnect, a close and a fresh opening.
            m_link.setConnected(false);
            m_port.close();
            m_link.openPort();
            break;
        case Trace::EventKind::Dropped:
            // Sets both a place and an error: report() then prints the error in place of the two
            // sides, and replayCommand() answers ExitDifferent.
            differsAt(index, record);
            m_result.error = QStringLiteral("The recording left out %1 records here; the rest cannot be compared.")
                                 .arg(record.detail);
            return false;
        case Trace::EventKind::Setting:
            return setting(index, record);
        }
        return true;
    }

    // A setting changed while recording, in the header's words.
    bool setting(int index, const Trace::Record& record)
    {
        const int blank = record.detail.indexOf(QLatin1Char(' '));
        const QString key = record.detail.left(blank);
        const QString value = blank < 0 ? QString() : record.detail.mid(blank + 1);
        const bool yes = value == QLatin1String("yes");
        bool ok = true;
        if (key == QLatin1String("device")) {
            m_settings.deviceNumber = value.toUShort(&ok);
        } else if (key == QLatin1String("pins")) {
            const QStringList pins = value.split(QLatin1Char(' '));
            ok = pins.size() == 5;
            unsigned int* fields[] = {&m_settings.atnPin, &m_settings.clockPin, &m_settings.dataPin,
                                      &m_settings.resetPin, &m_settings.srqInPin};
            for (int i = 0; ok && i < 5; ++i)
                *fields[i] = pins.at(i).toUInt(&ok);
        } else if (key == QLatin1String("filters")) {
            m_settings.imageFilters = value;
            m_channels.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
        } else if (key == QLatin1String("show-directories")) {
            m_settings.showDirectories = yes;
            m_channels.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
        } else if (key == QLatin1String("browse-whole-file-system")) {
            m_channels.setBrowseWholeFileSystem(yes);
        } else if (key == QLatin1String("writable-images")) {
            m_channels.setImagesWritable(yes);
        } else if (key == QLatin1String("write-protected")) {
            m_listener.setWriteProtected(yes);
        } else if (key == QLatin1String("folder")) {
            differsAt(index, record);
            m_result.error = QStringLiteral("The served folder was changed to %1 here; the rest cannot be replayed.")
                                 .arg(value);
            return false;
        } else {
            ok = false;
        }
        if (!ok)
            m_result.notes << QStringLiteral("Record %1 changes a setting this program does not know: %2")
                                  .arg(index + 1)
                                  .arg(record.detail);
        return true;
    }

    const Trace::ReadResult& m_trace;
    Result& m_result;
    bool m_dataBySize;
    AppSettings m_settings;
    Channels m_channels;
    BoardLink m_link;
    ReplayListener m_listener;
    CaptureDevice m_port;
    // What the host has written and no Out record has matched yet, oldest first.
    QByteArray m_pending;
    QDateTime m_moment = QDateTime::currentDateTime();
};

} // namespace

QString Result::report() const
{
    QStringList lines = notes;
    if (!error.isEmpty() && differenceRecord == 0) {
        lines << error;
    } else if (differenceRecord > 0) {
        // The line and time are added only if the difference belongs to a trace line. Microseconds
        // are shown as seconds: 1234567 becomes 1.234567 s.
        QString where = QStringLiteral("First difference at record %1").arg(differenceRecord);
        if (differenceLine > 0)
            where += QStringLiteral(" (line %1, %2 s)").arg(differenceLine).arg(differenceMicros / 1e6, 0, 'f', 6);
        lines << where + QLatin1Char(':');
        if (!error.isEmpty())
            lines << QStringLiteral("  ") + error;
        else {
            lines << QStringLiteral("  recorded: ") + recorded;
            lines << QStringLiteral("  replayed: ") + replayed;
        }
    } else if (ok) {
        lines << QStringLiteral("All %1 records replayed without a difference.").arg(recordsPlayed);
    }
    return lines.join(QLatin1Char('\n'));
}

Result replay(const Trace::ReadResult& trace, const QString& folder)
{
    Result result;
    if (!trace.ok) {
        result.error = trace.errorLine > 0 ? QStringLiteral("The trace is damaged at line %1: %2").arg(trace.errorLine).arg(trace.error)
                                           : trace.error;
        return result;
    }
    removeStaleWorkFolders();
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(workFolderPrefix + QString::number(::getpid())
                                                       + QStringLiteral(".XXXXXX")));
    if (!work.isValid()) {
        result.error = QStringLiteral("No temporary folder for the replay: %1").arg(work.errorString());
        return result;
    }
    // The folder keeps its recorded name, which a listing's header shows.
    QString name = trace.header.folderName;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("folder");
    const QString served = work.filePath(name);
    QDir().mkpath(served);
    QString why;
    bool dataBySize = false;
    if (folder.isEmpty()) {
        if (!rebuildFolder(trace.header, served, why)) {
            result.error = QStringLiteral("The folder cannot be built from the trace's header: %1").arg(why);
            return result;
        }
        dataBySize = true;
        result.notes << QStringLiteral("The folder was built from the trace's header: LOAD data is compared by size only.");
        if (trace.header.listingTruncated)
            result.notes << QStringLiteral("The trace's header describes only part of the recorded folder.");
    } else {
        if (!QFileInfo(folder).isDir()) {
            result.error = QStringLiteral("%1 is no folder").arg(folder);
            return result;
        }
        CopyBudget budget;
        const QString source = QFileInfo(folder).canonicalFilePath();
        if (!copyTree(source, source, served, budget, why)) {
            result.error = QStringLiteral("The folder %1 cannot be copied for the replay: %2").arg(folder, why);
            return result;
        }
        constexpr int shownChanges = 10;
        for (int i = 0; i < budget.changes.size() && i < shownChanges; ++i)
            result.notes << budget.changes.at(i);
        if (budget.changes.size() > shownChanges)
            result.notes << QStringLiteral("... and %1 more links not copied as they are.").arg(budget.changes.size() - shownChanges);
        const QStringList differences = folderDifferences(trace.header, served);
        constexpr int shown = 10;
        for (int i = 0; i < differences.size() && i < shown; ++i)
            result.notes << QStringLiteral("Not as recorded: ") + differences.at(i);
        if (differences.size() > shown)
            result.notes << QStringLiteral("... and %1 more differences from the recorded folder.").arg(differences.size() - shown);
    }

    // A current folder outside the served one cannot be rebuilt: the replay starts at the top then.
    QString current = QDir::cleanPath(QDir(served).filePath(trace.header.currentFolder));
    if (current != served && !current.startsWith(served + QLatin1Char('/')))
        current = served;
    Player player(trace, served, current, dataBySize, result);
    result.ok = player.play();
    return result;
}

Result replayFile(const QString& traceFile, const QString& folder)
{
    // A trace that cannot be read needs no check here, since replay() looks at the ok flag of the
    // read result first.
    return replay(Trace::readTrace(traceFile), folder);
}

} // namespace TraceReplay

namespace TraceReplay {

namespace {
// The disk or tape image of the header that one of the board's requests up to record upTo names, or empty.
// A folder rebuilt from the header holds files of the recorded sizes only, and those are no images.
QString imageNamedUpTo(const Trace::ReadResult& trace, int upTo)
{
    static const QStringList imageSuffixes = {QStringLiteral("d64"), QStringLiteral("d71"), QStringLiteral("d81"),
                                              QStringLiteral("t64"), QStringLiteral("m2i")};
    QStringList images;
    for (const Trace::FileEntry& entry : trace.header.files) {
        const QFileInfo file(entry.path);
        if (!entry.isFolder && imageSuffixes.contains(file.suffix().toLower()))
            images << file.fileName();
    }
    if (images.isEmpty())
        return QString();
    for (int i = 0; i < upTo && i < trace.records.size(); ++i) {
        const Trace::Record& record = trace.records.at(i);
        if (record.direction != Trace::Direction::In)
            continue;
        // The frame holds zero bytes before the name, so it is searched as bytes.
        const QByteArray request = record.bytes.toUpper();
        for (const QString& image : images) {
            if (request.contains(image.toUpper().toLatin1()))
                return image;
        }
    }
    return QString();
}
} // namespace

ExitCode replayCommand(const QString& traceFile, const QString& folder, QTextStream& out)
{
    // Ctrl+C or a plain kill ends the replay as its other ends do: the temporary folder is removed.
    const InterruptionCatcher catcher;
    const Trace::ReadResult trace = Trace::readTrace(traceFile);
    const Result result = replay(trace, folder);
    out << "Replay of " << traceFile << '\n';
    // A difference after the board asked for an image says nothing about the program, only that the image
    // was not there.
    const QString image =
        folder.isEmpty() && result.differenceRecord > 0 ? imageNamedUpTo(trace, result.differenceRecord) : QString();
    if (!image.isEmpty()) {
        for (const QString& note : result.notes)
            out << note << '\n';
        out << "The trace uses the image " << image
            << ", which cannot be replayed without its folder: give the folder it was recorded from with --folder.\n";
        out.flush();
        return ExitUnusable;
    }
    out << result.report() << '\n';
    out.flush();
    if (result.ok)
        return ExitSame;
    return result.differenceRecord > 0 ? ExitDifferent : ExitUnusable;
}

} // namespace TraceReplay
