// The request hub's lists of disks: a list file mounted, the list an image belongs to, the disk swapped.
#include "channels.h"

#include "drivers/filedriverbase.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "logging/logger.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Keeps the set of disk images the drive can step through, and puts one of them in. A set comes
// from a list file or is looked up for an image mounted on its own, and both ways drop entries by
// the same reach test, which depends on m_swapFromHost being set first. Mounting a list file and
// swapping end in the same search, which goes round the list until a disk mounts and otherwise
// falls back to m_native with an empty list.
const QString FAC_SWAP = QStringLiteral("SWAP");
} // namespace

// A stored list alone is not enough: its current entry must also be the mounted path, with a
// driver other than m_native in use. Otherwise the result is null, which swapDisk takes as nothing
// to swap.
const SwapList* Channels::swapListInDrive() const
{
    if (m_swap.isEmpty() || m_currentFS == &m_native || m_swap.current() != m_mountedPath)
        return nullptr;
    return &m_swap;
}

bool Channels::swapMayReach(const QString& path) const
{
    return m_swapFromHost || m_folder.wholeFileSystem() || m_folder.isInsideRoot(path);
}

CBM::IOErrorMessage Channels::mountSwapList(const QString& path)
{
    const QString listName = QFileInfo(path).fileName();
    const SwapList::Reading reading = SwapList::readFile(path);
    for (const QString& missing : reading.missing)
        Logging::Log(FAC_SWAP, Logging::LevelWarning,
                     QStringLiteral("%1 names %2, which is not there: left out.").arg(listName, missing));
    if (reading.leftOut > 0)
        Logging::Log(FAC_SWAP, Logging::LevelWarning,
                     QStringLiteral("%1 names more than %2 disks: the last %3 are left out.")
                         .arg(listName)
                         .arg(SwapList::maxImages)
                         .arg(reading.leftOut));
    // Must come before the loop, because swapMayReach reads it for each entry.
    m_swapFromHost = m_hostChoice;
    QStringList reachable;
    for (const QString& image : reading.images) {
        if (swapMayReach(image))
            reachable.append(image);
        else
            Logging::Log(FAC_SWAP, Logging::LevelWarning,
                         QStringLiteral("%1 names %2, outside the served folder: left out.").arg(listName, image));
    }
    // Returning here leaves m_swap and the current driver as they were. An empty reading.error
    // means that the entries were dropped by the reach test.
    if (reachable.isEmpty()) {
        const QString why = reading.error.isEmpty() ? QStringLiteral("names no disk inside the served folder") : reading.error;
        Logging::Log(FAC_SWAP, Logging::LevelError, QStringLiteral("%1 %2: nothing mounted.").arg(listName, why));
        m_openState = OpenFailed;
        return CBM::StatusDriveNotReady;
    }
    m_swap = SwapList(reachable, path);
    return putDiskIn(0, 1);
}

// Tries each position at most once, starting at index and moving by direction (1 or -1), so an
// unusable disk is passed over in the direction of the swap.
CBM::IOErrorMessage Channels::putDiskIn(int index, int direction)
{
    const int size = m_swap.size();
    for (int tried = 0; tried < size; ++tried) {
        // The remainder of a negative number is negative in C++, hence the second wrap: with 3
        // disks, index 0 and direction -1, the second try gives -1, then 2, the last disk.
        const int at = ((index + tried * direction) % size + size) % size;
        const QString path = m_swap.images().at(at);
        const QFileInfo image(path);
        FileDriverBase* driver = driverForFile(image.fileName());
        if (!driver || driver == &m_native || !image.isFile() || !image.isReadable()) {
            Logging::Log(FAC_SWAP, Logging::LevelWarning,
                         QStringLiteral("Disk %1 of %2, %3, is no image that can be read: skipped.")
                             .arg(at + 1)
                             .arg(size)
                             .arg(image.fileName()));
            continue;
        }
        // Set before the mount, so that noteDiskIn, given this path, finds it current and keeps
        // the list.
        m_swap.setPosition(at);
        // The viewers get the image's name as seen from the folder the board is in, as for a load.
        if (mountImageAt(path, QDir(m_folder.current()).relativeFilePath(path), driver) == CBM::StatusOk) {
            Logging::Log(FAC_SWAP, Logging::LevelSuccess,
                         QStringLiteral("Disk %1 of %2 is in: %3.").arg(at + 1).arg(size).arg(image.fileName()));
            return CBM::StatusOk;
        }
    }
    Logging::Log(FAC_SWAP, Logging::LevelError, QStringLiteral("No disk of the list could be mounted: the host folder is served."));
    // With the list emptied, swapListInDrive returns null until another list is set.
    m_swap = SwapList();
    m_currentFS = &m_native;
    if (m_listener)
        m_listener->imageUnmounted();
    return CBM::StatusDriveNotReady;
}

void Channels::noteDiskIn(const QString& path)
{
    m_mountedPath = QDir::cleanPath(path);
    // A disk of the list in the drive keeps the list (and a disk listed twice its place in it).
    if (m_swap.current() == m_mountedPath || m_swap.select(m_mountedPath))
        return;
    m_swapFromHost = m_hostChoice;
    const SwapList found = SwapList::forImage(m_mountedPath);
    QStringList reachable;
    for (const QString& image : found.images()) {
        if (swapMayReach(image))
            reachable.append(image);
    }
    m_swap = SwapList(reachable, found.listFile());
    // Selecting also moves the position to the mounted image. It fails if that image is not among
    // the reachable ones, and a list of one disk has nothing to swap to.
    if (!m_swap.select(m_mountedPath) || m_swap.size() < 2) {
        m_swap = SwapList();
        return;
    }
    Logging::Log(FAC_SWAP, Logging::LevelInfo,
                 QStringLiteral("Disk %1 of %2 in, from %3.")
                     .arg(m_swap.position() + 1)
                     .arg(m_swap.size())
                     .arg(m_swap.listFile().isEmpty() ? QStringLiteral("the disk-numbered names beside it")
                                                      : QFileInfo(m_swap.listFile()).fileName()));
}

CBM::IOErrorMessage Channels::swapDisk(int step)
{
    if (!swapListInDrive()) {
        Logging::Log(FAC_SWAP, Logging::LevelWarning, QStringLiteral("No disk of a list is in the drive: nothing to swap."));
        return CBM::StatusDriveNotReady;
    }
    if (saveOpen()) {
        Logging::Log(FAC_SWAP, Logging::LevelWarning,
                     QStringLiteral("A save is open: the disk stays in until the board has closed it."));
        return CBM::StatusWriteFileOpen;
    }
    endUnclosedLoad();
    // Worked out while m_swap still holds the old position, which putDiskIn changes.
    const int target = m_swap.steppedFrom(step);
    if (m_currentFS != &m_native)
        m_currentFS->unmountHostImage();
    // If no disk mounts, the drive is left on the host folder and not on the driver just
    // unmounted.
    m_currentFS = &m_native;
    const CBM::IOErrorMessage done = putDiskIn(target, step < 0 ? -1 : 1);
    // Nothing of the new disk is open: the board opens what it wants next.
    m_openState = NothingOpen;
    return done;
}
