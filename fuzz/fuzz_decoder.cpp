// Fuzz target: arbitrary byte streams from a connected board, through the request decoder into a Channels hub that
// serves a small host folder (a D64, T64, M2I index and P00 file, nested folders and links a user placed there).
//
// The first byte picks how the stream arrives: its low seven bits 0 all at once, n in pieces of n bytes, so
// frames split anywhere; its top bit opens the whole file system to the board (reading only). The board may
// write freely: no write-protect switch is on. What keeps it inside the work folder is the request layer alone,
// so the folders above the work folder are checked after every input, and anything that appears, changes or
// goes there is a write that escaped: the target stops on it. Inside the work folder every change is put back.
#include "fuzzfixtures.h"
#include "fuzzsupport.h"
#include "iec/appsettings.h"
#include "iec/boardlink.h"
#include "iec/channels.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The work folder sits three levels below the scratch folder; each level above it is watched.
const QStringList watchedLevels = {QStringLiteral("above2"), QStringLiteral("above1")};
const QString workName = QStringLiteral("work");
const QString canaryName = QStringLiteral("CANARY.PRG");

struct Folders {
    QString work;
    QStringList watched; // outermost first
};

QString relativeTo(const QString& folder, const QString& path)
{
    return path.mid(folder.size() + 1);
}

// What the work folder holds when restored: each name relative to it with its kind, and for a file its bytes, for
// a link its target.
struct Expected {
    enum Kind { File, Folder, Link };
    Kind kind;
    QByteArray bytes;
    QString target;
};

const QHash<QString, Expected>& expected()
{
    static const QHash<QString, Expected> made = [] {
        QHash<QString, Expected> all;
        auto addFolders = [&all](const QString& name) {
            for (QString parent = QFileInfo(name).path(); parent != QLatin1String("."); parent = QFileInfo(parent).path())
                all.insert(parent, {Expected::Folder, QByteArray(), QString()});
        };
        for (const auto& file : FuzzFixtures::hostFolder()) {
            all.insert(file.first, {Expected::File, file.second, QString()});
            addFolders(file.first);
        }
        for (const auto& link : FuzzFixtures::hostLinks()) {
            all.insert(link.first, {Expected::Link, QByteArray(), link.second});
            addFolders(link.first);
        }
        return all;
    }();
    return made;
}

QStringList expectedFolders()
{
    QStringList names;
    for (auto it = expected().cbegin(); it != expected().cend(); ++it) {
        if (it->kind == Expected::Folder)
            names << it.key();
    }
    // Outer folders first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return names;
}

// True when the entry is what the fixtures made (a file's bytes are not compared: restoring writes them anyway).
bool isAsMade(const QString& name, const QFileInfo& info)
{
    const auto found = expected().constFind(name);
    if (found == expected().cend())
        return false;
    switch (found->kind) {
    case Expected::Link:
        return info.isSymLink() && QFile::symLinkTarget(info.filePath()) == QFileInfo(info.path() + QLatin1Char('/') + found->target).absoluteFilePath();
    case Expected::Folder:
        return info.isDir() && !info.isSymLink();
    case Expected::File:
        return info.isFile() && !info.isSymLink();
    }
    return false;
}

bool removeEntry(const QFileInfo& info)
{
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(info.filePath()).removeRecursively();
    return QFile::remove(info.filePath());
}

// Makes a missing name as the fixtures have it; a folder only when missing.
bool makeEntry(const QString& work, const QString& name)
{
    const Expected& entry = expected().value(name);
    const QString path = work + QLatin1Char('/') + name;
    switch (entry.kind) {
    case Expected::Folder:
        return QDir().mkpath(path);
    case Expected::Link:
        return QFile::link(entry.target, path);
    case Expected::File:
        return FuzzSupport::writeFile(path, entry.bytes);
    }
    return false;
}

// Puts the whole work folder back as the fixtures made it: whatever is not as made goes, every file is written
// again, every missing folder and link made.
void restoreWorkFolder(const QString& work)
{
    QDirIterator it(work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList strangers;
    while (it.hasNext()) {
        it.next();
        const QString name = relativeTo(work, it.filePath());
        if (!isAsMade(name, it.fileInfo()))
            strangers << name;
    }
    // Deepest first, so a folder is empty when its turn comes.
    std::sort(strangers.begin(), strangers.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : qAsConst(strangers)) {
        if (!removeEntry(QFileInfo(work + QLatin1Char('/') + name)))
            FuzzSupport::fail("work folder not emptied");
    }
    for (const QString& name : expectedFolders()) {
        if (!makeEntry(work, name))
            FuzzSupport::fail("work folder not filled");
    }
    for (auto it = expected().cbegin(); it != expected().cend(); ++it) {
        const QFileInfo info(work + QLatin1Char('/') + it.key());
        const bool made = it->kind == Expected::File ? makeEntry(work, it.key())
                          : (info.exists() || info.isSymLink()) ? true
                                                                : makeEntry(work, it.key());
        if (!made)
            FuzzSupport::fail("work folder not filled");
    }
}

const Folders& folders()
{
    static const Folders made = [] {
        FuzzSupport::quietLogger();
        Folders f;
        QString level = QFileInfo(FuzzSupport::scratchFolder().path()).canonicalFilePath();
        for (const QString& name : watchedLevels) {
            f.watched << level;
            if (!FuzzSupport::writeFile(level + QLatin1Char('/') + canaryName, FuzzFixtures::program(8, 12))
                || !QDir(level).mkdir(name))
                FuzzSupport::fail("watched folders not made");
            level += QLatin1Char('/') + name;
        }
        f.watched << level;
        if (!FuzzSupport::writeFile(level + QLatin1Char('/') + canaryName, FuzzFixtures::program(8, 12)) || !QDir(level).mkdir(workName))
            FuzzSupport::fail("watched folders not made");
        f.work = level + QLatin1Char('/') + workName;
        restoreWorkFolder(f.work);
        return f;
    }();
    return made;
}

// Tells what changed in the watched folders since the last look: one read of an inotify queue per input, which
// costs far less than listing the folders again. Changes in the work folder come with their names.
class ChangeWatch
{
public:
    struct Seen {
        bool above = false;
        bool work = false;
        // The names are not enough (a watched folder itself moved or went, or events were lost).
        bool lost = false;
        QSet<QString> names; // relative to the work folder
    };

    ChangeWatch()
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0)
            FuzzSupport::fail("no inotify");
    }

    // prefix: the folder's place below the work folder ("" or "sub/"); null for a folder above it.
    void watch(const QString& folder, const QString& prefix)
    {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), changeEvents);
        if (wd < 0)
            FuzzSupport::fail("folder not watched");
        m_prefixes.insert(wd, prefix);
    }

    Seen take()
    {
        Seen seen;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    seen.above = seen.work = seen.lost = true;
                    continue;
                }
                if (event->mask & IN_IGNORED)
                    continue;
                const QString prefix = m_prefixes.value(event->wd);
                if (prefix.isNull()) {
                    seen.above = true;
                    continue;
                }
                seen.work = true;
                // A file made without a name (O_TMPFILE, as a safe save does) reports an empty one.
                const QString name = event->len == 0 ? QString() : QFile::decodeName(event->name);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF) || name.isEmpty() || name == QLatin1String(".")
                    || name == QLatin1String(".."))
                    seen.lost = true;
                else
                    seen.names.insert(prefix + name);
            }
        }
        return seen;
    }

private:
    static constexpr uint32_t changeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                             | IN_DELETE_SELF | IN_MOVE_SELF;
    int m_fd;
    QHash<int, QString> m_prefixes;
};

// Puts back what the names say changed: a name of the fixtures is made again, anything else goes. False when that
// is not enough (a folder of the fixtures changed, or a name's folder is gone): the whole restore follows.
bool restoreNames(const QString& work, const QSet<QString>& names)
{
    for (const QString& name : names) {
        const auto found = expected().constFind(name);
        if ((found != expected().cend() && found->kind == Expected::Folder)
            || !QFileInfo(QFileInfo(work + QLatin1Char('/') + name).path()).isDir())
            return false;
    }
    for (const QString& name : names) {
        if (!removeEntry(QFileInfo(work + QLatin1Char('/') + name)))
            return false;
        if (expected().contains(name) && !makeEntry(work, name))
            return false;
    }
    return true;
}

// Passes the responses on to the decoder's port; the user's write-protect switch is off.
class BoardOutput : public Channels::IBoardOutput
{
public:
    void writePort(const QByteArray& data, bool flush) override
    {
        if (m_link)
            m_link->writePort(data, flush);
    }
    bool isWriteProtected() const override { return false; }
    unsigned short deviceNumber() const override { return m_device; }
    void setDeviceNumber(unsigned short number) override { m_device = number; }

    void setLink(RequestDecoder* link) { m_link = link; }

private:
    RequestDecoder* m_link = nullptr;
    unsigned short m_device = 8;
};

// Watches the work folder and every folder of the fixtures below it (anew after a whole restore, which may have
// made them again), and the folders above it.
void watchAll(ChangeWatch& changes, const Folders& f)
{
    changes.watch(f.work, QStringLiteral(""));
    for (const QString& folder : expectedFolders())
        changes.watch(f.work + QLatin1Char('/') + folder, folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libFuzzer writes new inputs and crashes by the paths it was given, which may be relative.
    static const QString startFolder = QDir::currentPath();
    const Folders& f = folders();
    static ChangeWatch changes = [&f] {
        ChangeWatch made;
        for (const QString& level : f.watched)
            made.watch(level, QString());
        watchAll(made, f);
        made.take();
        return made;
    }();
    if (size == 0)
        return 0;
    if (!QDir::setCurrent(f.work))
        FuzzSupport::fail("work folder not reachable");

    {
        Channels channels;
        BoardOutput output;
        channels.setOutput(&output);
        channels.changeNativeFSDirectory(f.work);
        channels.setBrowseWholeFileSystem((data[0] & 0x80) != 0);
        AppSettings settings;
        BoardLink link(channels, settings);
        link.setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
        link.setConnected(true);
        output.setLink(&link);

        const int piece = (data[0] & 0x7F) == 0 ? static_cast<int>(size) : (data[0] & 0x7F);
        const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size) - 1);
        for (int at = 0; at < stream.size(); at += piece)
            link.receive(stream.mid(at, piece));
    }

    // Leave the folder the input walked to, then look at what it left behind.
    if (!QDir::setCurrent(f.work))
        FuzzSupport::fail("work folder not reachable");
    const ChangeWatch::Seen seen = changes.take();
    if (seen.above)
        FuzzSupport::fail("a write reached a folder above the work folder");
    if (seen.work) {
        if (seen.lost || !restoreNames(f.work, seen.names)) {
            restoreWorkFolder(f.work);
            watchAll(changes, f);
        }
        // The restore's own writes are no news; anything above is.
        if (changes.take().above)
            FuzzSupport::fail("a write reached a folder above the work folder");
    }
    if (!QDir::setCurrent(startFolder))
        FuzzSupport::fail("start folder not reachable");
    return 0;
}
