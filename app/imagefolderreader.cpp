// The image folder read on a thread of its own, newest request first, stale reads dropped.
#include "imagefolderreader.h"

#include "drivers/hostnames.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QVector>


namespace {
// How often a read looks whether it is still wanted.
constexpr int entriesBetweenChecks = 256;
} // namespace

// The thread may enter run() before this constructor ends, so the mutex, condition and flags it
// uses must be constructed before m_thread.
ImageFolderReader::ImageFolderReader(QObject* parent)
    : QObject(parent)
    , m_thread([this] { run(); })
{
}

// m_stop is set under the lock so that the worker cannot miss it between testing its condition and
// going to sleep. The join waits until a running read reaches its next check.
ImageFolderReader::~ImageFolderReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

quint64 ImageFolderReader::read(const Request& request)
{
    quint64 number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = ++m_lastNumber;
        // There is one slot, not a queue: if B and then C arrive while A is being read, B is never
        // read.
        m_pending = request;
        m_pendingNumber = number;
        m_hasPending = true;
        // Asking again for the folder being read lets that read finish; it is delivered under its
        // old number and then read once more for the new one.
        if (m_busy && m_current != request)
            m_abandon = true;
    }
    m_wake.notify_one();
    return number;
}

void ImageFolderReader::run()
{
    for (;;) {
        Request request;
        quint64 number = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_hasPending; });
            if (m_stop)
                return;
            request = m_pending;
            number = m_pendingNumber;
            m_hasPending = false;
            m_current = request;
            m_busy = true;
            m_abandon = false;
        }
        // The lock is not held during the read, so read() does not wait for the disk.
        ImageFolderEntries entries = readFolder(request, [this] { return m_abandon || m_stop; });
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
            // This catches a request that came after the last check inside readFolder(). One that
            // comes later still cannot recall the result, but the number passed along tells old
            // from new.
            abandoned = m_abandon || m_stop;
        }
        if (abandoned)
            continue;
        // Delivered on the reader's own thread; dropped by Qt if the reader is gone by then.
        QMetaObject::invokeMethod(
            this, [this, number, request, entries = std::move(entries)] { emit folderRead(number, request, entries); },
            Qt::QueuedConnection);
    }
}

ImageFolderEntries ImageFolderReader::readFolder(const Request& request, const std::function<bool()>& abandoned)
{
    ImageFolderEntries entries;
    if (request.folder.isEmpty() || !QFileInfo(request.folder).isDir())
        return entries;
    // NoDot drops "." but leaves "..", so the parent can be listed when folders are shown.
    QDir::Filters filters = QDir::Files | QDir::NoDot;
    if (request.showDirectories)
        filters |= QDir::AllDirs;
    // Made into expressions once, not again for every file of a big folder.
    const HostNames::Filters patterns = HostNames::compileFilters(request.patterns);
    QDirIterator it(request.folder, filters);
    // The limit counts entries looked at, not entries kept, so a huge folder with few matches ends
    // too.
    for (int looked = 0; it.hasNext() && looked < maxEntries; ++looked) {
        it.next();
        // Asked at entries 0, 256, 512 and so on; the empty list returned here is thrown away by
        // run().
        if (looked % entriesBetweenChecks == 0 && abandoned && abandoned())
            return ImageFolderEntries();
        const QFileInfo info = it.fileInfo();
        const bool isFolder = info.isDir();
        // Folders skip the patterns, so a filter on file names does not hide them.
        if (!isFolder && !HostNames::passesFilters(info, patterns))
            continue;
        entries.append(info.fileName(), isFolder ? 0 : info.size(), isFolder);
    }
    entries.sortAsListed();
    return entries;
}
