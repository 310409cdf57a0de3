// Fuzz target: arbitrary byte streams from a connected board, through the request decoder into an Interface that
// serves a small host folder (a D64, T64, M2I index and P00 file), with every write kept inside that folder.
//
// The first byte picks how the stream arrives: 0 all at once, n in pieces of n bytes, so frames split anywhere.
// The board may walk the whole host tree ("//", "_", CD) and read what it finds; it may write only while the
// current folder and the mounted image lie inside the work folder. Folders above the work folder are checked
// after every input: anything that appears there is a write that escaped, and the target stops on it.
#include "fuzzfixtures.h"
#include "fuzzsupport.h"
#include "iec/appsettings.h"
#include "iec/boardlink.h"
#include "iec/interface.h"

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

bool inside(const QString& folder, const QString& canonicalPath)
{
    return !canonicalPath.isEmpty() && (canonicalPath == folder || canonicalPath.startsWith(folder + QLatin1Char('/')));
}

const QList<QPair<QString, QByteArray>>& fixtureFiles()
{
    static const QList<QPair<QString, QByteArray>> files = FuzzFixtures::hostFolder();
    return files;
}

// Puts the whole work folder back as the fixtures made it: whatever is not a fixture goes, every fixture is
// written again.
void restoreWorkFolder(const QString& work)
{
    QDir folder(work);
    QSet<QString> files;
    QSet<QString> folders;
    for (const auto& file : fixtureFiles()) {
        files.insert(file.first);
        const QString parent = QFileInfo(file.first).path();
        if (parent != QLatin1String("."))
            folders.insert(parent);
    }
    QDirIterator it(work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList strangers;
    while (it.hasNext()) {
        it.next();
        const QString name = relativeTo(work, it.filePath());
        const bool isFolder = it.fileInfo().isDir() && !it.fileInfo().isSymLink();
        if (isFolder ? !folders.contains(name) : !files.contains(name))
            strangers << name;
    }
    // Deepest first, so a folder is empty when its turn comes.
    std::sort(strangers.begin(), strangers.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : qAsConst(strangers)) {
        const QFileInfo info(folder.filePath(name));
        if (!info.exists() && !info.isSymLink())
            continue;
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively() : folder.remove(name);
        if (!removed)
            FuzzSupport::fail("work folder not emptied");
    }
    for (const auto& file : fixtureFiles()) {
        const QString path = folder.filePath(file.first);
        folder.mkpath(QFileInfo(path).path());
        if (!FuzzSupport::writeFile(path, file.second))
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

// Puts back what the names say changed: a fixture is written again, anything else goes. False when that is not
// enough (a folder of the fixtures renamed or removed): the whole restore follows.
bool restoreNames(const QString& work, const QSet<QString>& names)
{
    QDir folder(work);
    QHash<QString, QByteArray> fixtures;
    QSet<QString> folders;
    for (const auto& file : fixtureFiles()) {
        fixtures.insert(file.first, file.second);
        const QString parent = QFileInfo(file.first).path();
        if (parent != QLatin1String("."))
            folders.insert(parent);
    }
    for (const QString& name : names) {
        if (folders.contains(name) || !QFileInfo(QFileInfo(folder.filePath(name)).path()).isDir())
            return false;
    }
    for (const QString& name : names) {
        const QFileInfo info(folder.filePath(name));
        if (info.exists() || info.isSymLink()) {
            const bool removed = info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively() : folder.remove(name);
            if (!removed)
                return false;
        }
        const auto fixture = fixtures.constFind(name);
        if (fixture != fixtures.cend() && !FuzzSupport::writeFile(folder.filePath(name), fixture.value()))
            return false;
    }
    return true;
}

// Lets the board write only inside the work folder; remembers whether it was allowed to at all.
class GuardListener : public Interface::IBoardOutput, public Interface::IFileOpsNotify
{
public:
    GuardListener(Interface& iface, const QString& work)
        : m_iface(iface)
        , m_work(work)
    {
    }

    void imageMounted(const QString& name, FileDriverBase*) override
    {
        // The name is the load name, relative to the folder current at the mount.
        m_imageInside = inside(m_work, QFileInfo(QFileInfo(name).absolutePath()).canonicalFilePath());
    }
    void imageUnmounted() override { m_imageInside = false; }
    bool isWriteProtected() const override
    {
        const bool onImage = m_iface.currentDriver() != &m_iface.nativeFS();
        const bool allowed = inside(m_work, QDir::currentPath()) && (!onImage || m_imageInside);
        m_mayHaveWritten = m_mayHaveWritten || allowed;
        return !allowed;
    }
    unsigned short deviceNumber() const override { return m_device; }
    void setDeviceNumber(unsigned short number) override { m_device = number; }
    void writePort(const QByteArray& data, bool flush) override
    {
        if (m_link)
            m_link->writePort(data, flush);
    }

    void setLink(RequestDecoder* link) { m_link = link; }
    bool mayHaveWritten() const { return m_mayHaveWritten; }

private:
    Interface& m_iface;
    QString m_work;
    RequestDecoder* m_link = nullptr;
    bool m_imageInside = false;
    mutable bool m_mayHaveWritten = false;
    unsigned short m_device = 8;
};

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
        made.watch(f.work, QStringLiteral(""));
        made.watch(f.work + QStringLiteral("/sub"), QStringLiteral("sub/"));
        made.take();
        return made;
    }();
    if (size == 0)
        return 0;
    if (!QDir::setCurrent(f.work))
        FuzzSupport::fail("work folder not reachable");

    bool mayHaveWritten = false;
    {
        Interface iface;
        GuardListener listener(iface, f.work);
        iface.setOutput(&listener);
        iface.setMountNotifyListener(&listener);
        AppSettings settings;
        BoardLink link(iface, settings);
        link.setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
        link.setConnected(true);
        listener.setLink(&link);

        const int piece = data[0] == 0 ? static_cast<int>(size) : data[0];
        const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size) - 1);
        for (int at = 0; at < stream.size(); at += piece)
            link.receive(stream.mid(at, piece));
        mayHaveWritten = listener.mayHaveWritten();
    }

    // Leave the folder the input walked to, then look at what it left behind.
    if (!QDir::setCurrent(f.work))
        FuzzSupport::fail("work folder not reachable");
    const ChangeWatch::Seen seen = changes.take();
    if (seen.above)
        FuzzSupport::fail("a write reached a folder above the work folder");
    if (!mayHaveWritten) {
        if (seen.work)
            FuzzSupport::fail("the work folder changed although every write was refused");
    } else if (seen.work) {
        if (seen.lost || !restoreNames(f.work, seen.names)) {
            restoreWorkFolder(f.work);
            // The restore may have made the sub-folder anew.
            changes.watch(f.work + QStringLiteral("/sub"), QStringLiteral("sub/"));
        }
        // The restore's own writes are no news; anything above is.
        if (changes.take().above)
            FuzzSupport::fail("a write reached a folder above the work folder");
    }
    if (!QDir::setCurrent(startFolder))
        FuzzSupport::fail("start folder not reachable");
    return 0;
}
