// The request hub: open, read, write, size, close, listings, status and drive memory.
#include "channels.h"

#include "doscommands.h"
#include "mediaset.h"
#include "drivers/filedriverbase.h"
#include "drivers/hostnames.h"
#include "drivers/hostsave.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "logging/logger.h"
#include "protocol/wire.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString FAC_IFACE = QStringLiteral("IFACE");
constexpr int maxCloseName = 255;
// The number the close response and the device-address command report while no drive is attached.
constexpr unsigned short unattachedDeviceNumber = 8;

} // namespace

class Channels::MessagesAfterAnswer
{
public:
    explicit MessagesAfterAnswer(Logging::MessageHold& hold)
        : m_hold(hold)
        , m_took(hold.hold())
    {
    }
    ~MessagesAfterAnswer()
    {
        if (m_took)
            m_hold.release();
    }

    MessagesAfterAnswer(const MessagesAfterAnswer&) = delete;
    MessagesAfterAnswer& operator=(const MessagesAfterAnswer&) = delete;

private:
    Logging::MessageHold& m_hold;
    // A request handled inside another (a command that runs a load) leaves the hold to the outer one.
    const bool m_took;
};

Channels::Channels()
    : m_media(std::make_unique<MediaSet>())
    , m_native(m_media->native())
    , m_folder(m_media->folder())
    , m_currentFS(&m_native)
    , m_openState(NothingOpen)
    , m_readChunkSize(256)
    , m_output(nullptr)
    , m_listener(nullptr)
{
    // "*" alone loads the first program of the folder: an image has a listing of its own instead.
    m_native.names().setImageTest([this](const QString& fileName) {
        const FileDriverBase* driver = driverForFile(fileName);
        return driver && driver->supportsListing();
    });
    reset(false);
}

Channels::~Channels()
{
    // The program is closing: a save still open is dropped, silently, since the log may be gone.
    if (saveOpen() && m_currentFS)
        m_currentFS->cancelWrite();
}

void Channels::setOutput(IBoardOutput* output)
{
    m_output = output;
}

void Channels::setMountNotifyListener(IFileOpsNotify* listener)
{
    m_listener = listener;
    m_listing.setListener(listener);
}

bool Channels::dropSave()
{
    const QString name = m_currentFS->openedFileName();
    const bool stays = m_currentFS->cancelWrite();
    m_openState = NothingOpen;
    Logging::Log(FAC_IFACE, Logging::LevelWarning,
                 QStringLiteral("Save of %1 was not closed, dropped it; the host file is as it was.").arg(name));
    return stays;
}

bool Channels::abortSave()
{
    if (!saveOpen() || !m_currentFS)
        return false;
    if (!dropSave()) {
        m_currentFS = &m_native;
        if (m_listener)
            m_listener->imageUnmounted();
    }
    return true;
}

void Channels::endUnclosedLoad()
{
    if (m_openState != FileReading || !m_currentFS)
        return;
    Logging::Log(FAC_IFACE, Logging::LevelWarning,
                 QStringLiteral("Load of %1 was not closed, closed it.").arg(m_currentFS->openedFileName()));
    m_openState = NothingOpen;
    // As on a close: a medium of one file (an x00 file) ends its mount, so the next name is the host's.
    if (!m_currentFS->close()) {
        m_currentFS = &m_native;
        if (m_listener)
            m_listener->imageUnmounted();
    }
}

bool Channels::keptAcrossCommandChannel(ChannelState before) const
{
    // A drive keeps the command channel apart from the data channels: a file being loaded or saved
    // goes on after a status read or a command, unless the command itself ended it (a reset).
    const bool fileOpen = before == FileReading || before == FileWriting || before == FileReplacing;
    return fileOpen && m_openState == before;
}

bool Channels::boardGone()
{
    if (!abortSave())
        return false;
    setStatus(CBM::StatusDriveNotReady);
    return true;
}

CBM::IOErrorMessage Channels::reset(bool notifyUnmount)
{
    // The unmounts below would drop it too; this names it in the log.
    if (saveOpen() && m_currentFS)
        dropSave();
    m_memory.clear();
    m_lastLoad = LastLoad();
    if (notifyUnmount && m_listener)
        m_listener->imageUnmounted();
    m_currentFS = &m_native;
    m_openState = m_native.supportsMediaInfo() ? MediaInfoListing : NothingOpen;
    for (FileDriverBase* driver : m_media->all())
        driver->unmountHostImage();
    if (m_listener)
        m_listener->deviceReset();
    setStatus(CBM::StatusDosVersion);
    return m_status.code;
}

CBM::IOErrorMessage Channels::initialize()
{
    // The disk may be another one now: LOAD"*" is the first file again.
    m_lastLoad = LastLoad();
    return CBM::StatusOk;
}

CBM::IOErrorMessage Channels::resetDrive()
{
    // A medium of one file (an x00 file) ends with its file, and the host folder serves again.
    bool unmounted = false;
    if (saveOpen() && m_currentFS)
        unmounted = !dropSave();
    else if (m_openState == FileReading && m_currentFS)
        unmounted = !m_currentFS->close();
    if (unmounted)
        m_currentFS = &m_native;
    m_openState = NothingOpen;
    m_listing.clear();
    m_lastLoad = LastLoad();
    m_memory.clear();
    if (unmounted && m_listener)
        m_listener->imageUnmounted();
    if (m_listener)
        m_listener->deviceReset();
    setStatus(CBM::StatusDosVersion);
    return m_status.code;
}

unsigned short Channels::deviceNumber() const
{
    return m_output ? m_output->deviceNumber() : unattachedDeviceNumber;
}

void Channels::setDeviceNumber(unsigned short number)
{
    if (m_output)
        m_output->setDeviceNumber(number);
}

void Channels::setImageFilters(const QString& filters, bool showDirectories)
{
    m_native.setListingFilters(filters, showDirectories);
}

void Channels::setImagesWritable(bool writable)
{
    m_media->setImagesWritable(writable);
}

void Channels::appendDriver(FileDriverBase* driver)
{
    if (driver && !m_media->all().contains(driver)) {
        m_media->append(driver);
        if (m_folder.isReachable())
            driver->setHostFolder(m_folder.current());
    }
}

void Channels::answer(const QByteArray& response) const
{
    if (m_output)
        m_output->writePort(response, true);
    m_heldForAnswer.release();
}

void Channels::sendOpenResponse(char code) const
{
    QByteArray response;
    response.append(Wire::openResponse);
    response.append(code);
    response.append(Wire::endOfLine);
    answer(response);
}

void Channels::processOpenCommand(unsigned char channel, const QByteArray& nameOrCommand, bool localOnly)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const QString text = CBM::fromWire(nameOrCommand);
    Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("Open on channel %1: %2").arg(channel).arg(text));
    // An open while a save is open means the board never closed it: a later close must not put a
    // half-sent file in place. The command channel is a channel of its own and leaves it.
    if (channel != Wire::commandChannel)
        abortSave();
    // Likewise a new load ends a load that was never closed. (A save may follow a load unclosed: that
    // is how a file is saved onto an x00 medium, with its header.)
    if (channel == Wire::loadChannel)
        endUnclosedLoad();

    switch (channel) {
    case Wire::loadChannel: {
        m_openState = NothingOpen;
        if (localOnly) {
            if (m_currentFS)
                m_currentFS->unmountHostImage();
            m_currentFS = &m_native;
        }
        m_hostChoice = localOnly;
        setStatus(openFile(text));
        m_hostChoice = false;
        if (localOnly)
            return;
        if (m_status.code == CBM::StatusOk && (m_openState == MediaInfoListing || m_openState == DirectoryListing))
            buildDirectoryOrMediaList();
        sendOpenResponse(static_cast<char>(m_openState));
        // What the open came to; why a failed one failed was said where it failed.
        if (m_openState == NothingOpen || m_openState == OpenFailed)
            Logging::Log(FAC_IFACE, Logging::LevelError,
                         QStringLiteral("Nothing opened for %1: %2").arg(text, errorStringFromCode(m_status.code)));
        else if (m_openState == FileReading && m_currentFS)
            Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                         QStringLiteral("Loading %1 (%2 bytes).").arg(m_currentFS->openedFileName()).arg(m_currentFS->openedFileSize()));
        if (m_openState == FileReading && m_listener && m_currentFS)
            m_listener->fileLoading(m_currentFS->openedFileName(), m_currentFS->openedFileSize());
        break;
    }
    case Wire::saveChannel: {
        m_openState = NothingOpen;
        if (!m_currentFS) {
            setStatus(CBM::StatusDriveNotReady);
            m_openState = OpenFailed;
        } else {
            // "@0:NAME", "@:NAME", "0:NAME" and ":NAME" all save NAME, as on a 1541; "NAME,SEQ,W" is a SEQ file.
            const MediaName wanted = MediaName::parseWrite(text);
            const bool replace = wanted.replace || wanted.mode == MediaName::Mode::Append;
            const QString& name = wanted.name;
            if (name.isEmpty())
                setStatus(CBM::StatusSyntaxNoFileName);
            else if (isWriteProtected())
                setStatus(CBM::StatusWriteProtectOn);
            else
                setStatus(openForWriting(wanted));
            if (m_status.code == CBM::StatusOk) {
                if (m_listener)
                    m_listener->fileSaving(name);
                m_openState = replace ? FileReplacing : FileWriting;
            } else {
                m_openState = OpenFailed;
            }
        }
        sendOpenResponse(static_cast<char>(m_status.code));
        if (m_status.code == CBM::StatusOk)
            Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Saving %1.").arg(text));
        else
            Logging::Log(FAC_IFACE, Logging::LevelError,
                         QStringLiteral("Cannot save %1: %2").arg(text, errorStringFromCode(m_status.code)));
        break;
    }
    case Wire::commandChannel: {
        const ChannelState dataChannel = m_openState;
        if (nameOrCommand.isEmpty() || nameOrCommand == QByteArray(1, Wire::endOfLine)) {
            sendOpenResponse(static_cast<char>(m_status.code));
            Logging::Log(FAC_IFACE, Logging::LevelInfo,
                         QStringLiteral("Status read: %1").arg(errorStringFromCode(m_status.code)));
            // The error string of what was read may still be asked for.
            m_statusRead = m_status;
            setStatus(CBM::StatusOk);
        } else {
            // A command that sets its status with track and sector (a scratch) keeps them.
            setStatus(CBM::StatusOk);
            const CBM::IOErrorMessage done = CBMDos::Command::execute(nameOrCommand, *this);
            if (done != m_status.code)
                setStatus(done);
            // Codes below 20, and the DOS version a reset answers, are no errors.
            const bool failed = m_status.code >= CBM::StatusReadHeaderNotFound && m_status.code != CBM::StatusDosVersion;
            Logging::Log(FAC_IFACE, failed ? Logging::LevelError : Logging::LevelSuccess,
                         QStringLiteral("Command %1: %2").arg(text, errorStringFromCode(m_status.code)));
        }
        m_openState = keptAcrossCommandChannel(dataChannel) ? dataChannel : CommandChannel;
        break;
    }
    default:
        Logging::Log(FAC_IFACE, Logging::LevelWarning,
                     QStringLiteral("An open on channel %1 is not served; only 0 (load), 1 (save) and 15 (commands) are.").arg(channel));
        break;
    }
}

void Channels::processReadFileRequest(unsigned short chunkSize)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (chunkSize != 0)
        m_readChunkSize = chunkSize;
    else
        chunkSize = m_readChunkSize;

    constexpr int headerSize = Wire::chunkHeaderSize;
    // One array for every chunk: its room stays from one chunk to the next.
    QByteArray& response = m_readResponse;
    response.resize(headerSize + qMax(0, chunkSize - headerSize));
    int count = 0;
    bool atEnd = false;
    // At least one byte per chunk, even past the end: the board stops at the 'E' marker.
    if (chunkSize > headerSize && m_currentFS)
        count = m_currentFS->readBytes(response.data() + headerSize, chunkSize - headerSize, atEnd);
    response.resize(headerSize + count);
    response[0] = atEnd ? Wire::lastChunkResponse : Wire::chunkResponse;
    response[1] = static_cast<char>(count);
    // The board takes the 'E' chunk for a complete file; the status channel tells that it was not.
    if (atEnd && m_currentFS->readEndedEarly()) {
        setStatus(CBM::StatusReadNoData);
        Logging::Log(FAC_IFACE, Logging::LevelError,
                     QStringLiteral("Reading %1 ended before its %2 bytes: the file changed on the host.")
                         .arg(m_currentFS->openedFileName())
                         .arg(m_currentFS->openedFileSize()));
    } else if (atEnd) {
        noteFileStatus();
    }

    answer(response);
    if (m_listener)
        m_listener->bytesRead(static_cast<unsigned int>(count));
}

void Channels::noteFileStatus()
{
    const CBM::IOErrorMessage status = m_currentFS->fileStatus();
    if (status == CBM::StatusOk)
        return;
    setStatus(status);
    Logging::Log(FAC_IFACE, Logging::LevelError,
                 QStringLiteral("Reading %1 ended after %2 bytes: %3.")
                     .arg(m_currentFS->openedFileName())
                     .arg(m_currentFS->openedFileSize())
                     .arg(errorStringFromCode(status)));
}

void Channels::processWriteFileRequest(const QByteArray& data)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (m_currentFS) {
        for (char c : data)
            m_currentFS->putc(c);
    }
    if (m_listener)
        m_listener->bytesWritten(static_cast<unsigned int>(data.size()));
}

void Channels::processGetOpenFileSize()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const unsigned short size = m_currentFS ? m_currentFS->openedFileSize() : 0;
    QByteArray response;
    response.append(Wire::sizeResponse);
    response.append(static_cast<char>(size >> 8));
    response.append(static_cast<char>(size & 0xFF));
    answer(response);
    Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("GetOpenFileSize: Returning file size: %1").arg(size));
}

void Channels::processCloseCommand()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const QString name = m_currentFS ? m_currentFS->openedFileName() : QString();
    QByteArray response;
    bool fileClosed = false;
    bool unmounted = false;
    if (m_currentFS && (m_openState == FileReading || m_openState == FileWriting || m_openState == FileReplacing)) {
        // One byte per character, so the length byte counts exactly what follows it.
        const QByteArray wireName = CBM::toWire(name).left(maxCloseName);
        response.append(m_openState == FileReading ? Wire::loadCloseResponse : Wire::saveCloseResponse);
        response.append(static_cast<char>(wireName.size()));
        response.append(wireName);
        if (m_openState != FileReading) {
            // The response keeps its form; a save that did not reach the host leaves its status
            // for the board to read (the driver has logged why).
            const CBM::IOErrorMessage committed = m_currentFS->commitWrite();
            if (committed != CBM::StatusOk)
                setStatus(committed);
        }
        Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("Close: Returning last opened file name: %1").arg(name));
        fileClosed = true;
        if (!m_currentFS->close()) {
            m_currentFS = &m_native;
            unmounted = true;
        }
    } else {
        response.append(Wire::deviceCloseResponse);
        response.append(static_cast<char>(deviceNumber()));
    }
    m_openState = NothingOpen;
    // The file is closed (and a save in place) before the board hears so; the viewers hear it after the board.
    answer(response);
    if (fileClosed && m_listener)
        m_listener->fileClosed(name);
    if (unmounted && m_listener)
        m_listener->imageUnmounted();
}

CBM::IOErrorMessage Channels::openForWriting(const MediaName& wanted)
{
    // A REL file needs its record length and side sectors, a DEL file is no file to write: neither is made.
    const int type = wanted.entryType();
    if (type == DiskLayout::typeRel || type == DiskLayout::typeDel)
        return CBM::StatusNotImplemented;
    if (wanted.mode != MediaName::Mode::Append)
        return m_currentFS->fopenWrite(wanted.name, wanted.replace,
                                       type < 0 ? DiskLayout::typePrg : static_cast<unsigned char>(type));

    // Append: the new file is the old one's bytes and then what the board sends, and it replaces the old
    // one only at the close, so a save that is never closed leaves the old file whole.
    if (wanted.isPattern())
        return CBM::StatusSyntaxInvalidName;
    const bool inFolder = m_currentFS == &m_native;
    if (inFolder) {
        const QString found = m_native.names().find(wanted.typed, QDir(m_folder.current()));
        const QString hostName = found.isEmpty() ? m_native.names().find(wanted.name, QDir(m_folder.current())) : found;
        if (hostName.isEmpty() || !QFileInfo(m_folder.resolve(hostName)).isFile() || !m_native.fopen(m_folder.resolve(hostName)))
            return CBM::StatusFileNotFound;
    } else if (!m_currentFS->fopen(wanted.name)) {
        const CBM::IOErrorMessage why = m_currentFS->fileStatus();
        return why != CBM::StatusOk ? why : CBM::StatusFileNotFound;
    }
    const int fileType = m_currentFS->openedFileType();
    if (type >= 0 && fileType >= 0 && fileType != type) {
        m_currentFS->close();
        return CBM::StatusFileTypeMismatch;
    }
    // The file as it is now, bounded by what any medium holds: a D81 is 800 KiB.
    constexpr int mostBytes = 16 * 1024 * 1024;
    QByteArray old;
    bool atEnd = m_currentFS->isEOF();
    char chunk[256];
    while (!atEnd && old.size() < mostBytes) {
        const int count = m_currentFS->readBytes(chunk, int(sizeof chunk), atEnd);
        old.append(chunk, count);
    }
    const bool complete = !m_currentFS->readEndedEarly() && m_currentFS->fileStatus() == CBM::StatusOk;
    const QString name = inFolder ? QFileInfo(m_currentFS->openedFileName()).fileName() : wanted.name;
    m_currentFS->close();
    if (!complete)
        return CBM::StatusReadNoData;
    const unsigned char keptType = fileType >= 0 ? static_cast<unsigned char>(fileType)
                                                 : type >= 0 ? static_cast<unsigned char>(type) : DiskLayout::typePrg;
    // A file of the folder without a typed ending keeps its name, whatever type the board named.
    const CBM::IOErrorMessage opened = m_currentFS->fopenWrite(name, true, fileType >= 0 || !inFolder ? keptType : DiskLayout::typePrg);
    if (opened != CBM::StatusOk)
        return opened;
    for (const char c : qAsConst(old))
        m_currentFS->putc(c);
    return CBM::StatusOk;
}

bool Channels::typeMismatch(const MediaName& wanted) const
{
    const int type = wanted.entryType();
    const int fileType = m_currentFS ? m_currentFS->openedFileType() : -1;
    return type >= 0 && fileType >= 0 && fileType != type;
}

CBM::IOErrorMessage Channels::openFile(const QString& fileName)
{
    m_openState = NothingOpen;
    // A configured folder that was not there (a disk not mounted yet) is tried again by every load.
    if (!m_folder.isReachable())
        enterHostFolder(m_folder.root());
    m_listing.clearSelection();
    // A name that navigates first ("_NAME", "//NAME") and then finds nothing leaves the board where it was.
    const QString folderBefore = m_folder.current();
    const bool inFolderBefore = m_currentFS == &m_native;
    const MediaName wanted = MediaName::parse(fileName);
    if (wanted.kind == MediaName::Kind::Listing) {
        m_openState = DirectoryListing;
        m_listing.select(fileName);
        return CBM::StatusOk;
    }
    // What the name asks for where the navigation leads.
    const QString afterNavigation = wanted.kind == MediaName::Kind::MediaInfo ? QStringLiteral("!!")
                                    : wanted.kind == MediaName::Kind::Reset   ? QStringLiteral("__")
                                                                              : wanted.typed;
    if (wanted.fromTop) {
        if (!leavesImageFor(true, wanted.upOne ? QLatin1Char('_') + afterNavigation : afterNavigation))
            return CBM::StatusFileNotFound;
        moveToParentOrNativeFS(true);
    }
    // "_" is the Commodore left arrow: up one level.
    if (wanted.upOne) {
        if (!leavesImageFor(false, afterNavigation))
            return CBM::StatusFileNotFound;
        moveToParentOrNativeFS(false);
    }
    if (wanted.kind == MediaName::Kind::Reset) {
        reset(true);
        Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Reset: back to the host folder."));
        return CBM::StatusOk;
    }
    if (wanted.kind == MediaName::Kind::MediaInfo) {
        m_openState = (m_currentFS && m_currentFS->supportsMediaInfo()) ? MediaInfoListing : NothingOpen;
        return CBM::StatusOk;
    }
    if (!m_currentFS)
        return CBM::StatusDriveNotReady;
    QString name = wanted.typed;
    // Inside a medium the name is a Commodore name: its fields are no part of it.
    QString nameInMedium = wanted.name;
    // "*" alone is the file last loaded here since the drive was reset, as on a 1541; before any, the first.
    if (wanted.name == QLatin1String("*") && m_lastLoad.medium == m_currentFS && m_lastLoad.folder == m_folder.current()
        && !m_lastLoad.name.isEmpty())
        name = nameInMedium = m_lastLoad.name;

    if (m_currentFS == &m_native) {
        // The entry the name means in the folder, and its host path: looked up once, and the driver
        // chosen by that entry before anything is opened. A name with its fields is tried whole first,
        // as a host name may carry them ("Intro,S").
        const QString whole = m_native.names().find(name, QDir(m_folder.current()));
        name = !whole.isEmpty() || wanted.name == name ? hostNameOf(name) : hostNameOf(wanted.name);
        const QString path = m_hostChoice ? m_folder.resolveAnywhere(name) : m_folder.resolve(name);
        const QFileInfo entry(path);
        // Folders are entered by their logical path, so ".." leads back the way the board came.
        if (!name.isEmpty() && entry.isDir() && enterHostFolder(path)) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Entered the folder %1.").arg(name));
            if (m_listener)
                m_listener->directoryChanged(m_folder.current());
            m_openState = DirectoryListing;
            return CBM::StatusOk;
        }
        if (name.isEmpty() && m_openState != NothingOpen)
            return CBM::StatusOk;
        // A list of disks puts its first disk in.
        if (!name.isEmpty() && SwapList::isListName(name) && entry.isFile() && !HostSave::waitsOnOpen(path))
            return mountSwapList(path);
        FileDriverBase* driver = name.isEmpty() ? nullptr : driverForFile(name);
        if (driver && driver != &m_native && entry.isFile() && !HostSave::waitsOnOpen(path) && entry.isReadable())
            return mountImageAt(path, name, driver);
        if (!driver && !name.isEmpty() && m_native.fopen(path)) {
            if (typeMismatch(wanted)) {
                m_native.close();
                return CBM::StatusFileTypeMismatch;
            }
            Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("%1 is no image: loading it as a program file.").arg(name));
            m_openState = FileReading;
            noteLoaded(m_currentFS, name);
            return CBM::StatusOk;
        }
        Logging::Log(FAC_IFACE, Logging::LevelWarning, QStringLiteral("File %1 not found.").arg(name));
        m_openState = NothingOpen;
        if (inFolderBefore && m_folder.current() != folderBefore && enterHostFolder(folderBefore) && m_listener)
            m_listener->directoryChanged(m_folder.current());
        return CBM::StatusFileNotFound;
    }

    name = nameInMedium;
    Logging::Log(FAC_IFACE, Logging::LevelInfo,
                 QStringLiteral("Trying open FS file: %1 on FS: %2").arg(name, m_currentFS->extFriendly()));
    if (m_currentFS->fopen(name)) {
        if (typeMismatch(wanted)) {
            m_currentFS->close();
            return CBM::StatusFileTypeMismatch;
        }
        m_openState = FileReading;
        noteLoaded(m_currentFS, name);
        return CBM::StatusOk;
    }
    m_openState = NothingOpen;
    // A name that matched an entry whose first block cannot be read is not a missing file.
    const CBM::IOErrorMessage why = m_currentFS->fileStatus();
    return why != CBM::StatusOk ? why : CBM::StatusFileNotFound;
}

CBM::IOErrorMessage Channels::mountImageAt(const QString& path, const QString& name, FileDriverBase* driver)
{
    m_currentFS = driver;
    m_imageInsideRoot = m_folder.isInsideRoot(path);
    m_lastLoad = LastLoad();
    Logging::Log(FAC_IFACE, Logging::LevelInfo,
                 QStringLiteral("Trying image mount using driver: %1").arg(driver->extFriendly()));
    if (!driver->mountHostImage(path)) {
        Logging::Log(FAC_IFACE, Logging::LevelError,
                     QStringLiteral("Error initializing driver for FS.ext: %1. Going back to Native FS.")
                         .arg(driver->extFriendly()));
        m_currentFS = &m_native;
        m_openState = OpenFailed;
        return CBM::StatusDriveNotReady;
    }
    m_openState = driver->supportsListing() ? DirectoryListing : FileReading;
    // A file mounted to be loaded (an x00 file) is a load from the folder.
    if (m_openState == FileReading)
        noteLoaded(&m_native, name);
    // The viewers hear of the mount with the list of disks it belongs to already known.
    noteDiskIn(path);
    if (m_listener)
        m_listener->imageMounted(name, driver);
    Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                 QStringLiteral("Mount OK of image: %1").arg(driver->openedFileName()));
    return CBM::StatusOk;
}

void Channels::noteLoaded(const FileDriverBase* medium, const QString& name)
{
    m_lastLoad = {medium, m_folder.current(), name};
}

bool Channels::leavesImageFor(bool toRoot, const QString& name) const
{
    // Only a name of a host entry can be missing: a listing, the media information, a further step
    // up or nothing at all after the step are always somewhere to go.
    const bool entryName = !name.isEmpty() && !name.startsWith(QLatin1Char('$')) && !name.startsWith(QLatin1Char('_'))
                           && !name.startsWith(QLatin1Char('/')) && name != QLatin1String("!!");
    if (m_currentFS == &m_native || !m_currentFS || !entryName)
        return true;
    // Leaving an image makes the folder that holds it current ("_"), or the top ("//"): the name is
    // looked up there before the image is left, so that a name that is not there leaves it mounted.
    ServedFolder there = m_folder;
    if (toRoot)
        there.setCurrent(there.top());
    const QString found = m_native.names().find(name, QDir(there.current()));
    if (QFileInfo::exists(there.resolve(found.isEmpty() ? name : found)))
        return true;
    Logging::Log(FAC_IFACE, Logging::LevelWarning,
                 QStringLiteral("File %1 not found; %2 stays mounted.").arg(name, mediumName()));
    return false;
}

QString Channels::hostNameOf(const QString& name) const
{
    // Unknown names stay as typed, so that the log tells what was asked for.
    const QString found = m_native.names().find(name, QDir(m_folder.current()));
    return found.isEmpty() ? name : found;
}

FileDriverBase* Channels::driverForFile(const QString& fileName) const
{
    return m_media->driverForFile(fileName);
}

void Channels::moveToParentOrNativeFS(bool toRoot)
{
    if (m_currentFS == &m_native) {
        enterHostFolder(toRoot ? m_folder.top() : m_folder.parent());
        if (m_listener)
            m_listener->directoryChanged(m_folder.current());
        m_openState = DirectoryListing;
    } else if (m_currentFS) {
        // Leaving an image closes its host file; the folder that holds the image is current again.
        m_currentFS->unmountHostImage();
        m_currentFS = &m_native;
        m_openState = DirectoryListing;
        if (m_listener)
            m_listener->imageUnmounted();
        if (toRoot) {
            enterHostFolder(m_folder.top());
            if (m_listener)
                m_listener->directoryChanged(m_folder.current());
        }
    }
}

bool Channels::changeNativeFSDirectory(const QString& dir)
{
    const QString root = QDir::cleanPath(QDir(dir).absolutePath());
    if (!m_native.setCurrentDirectory(root)) {
        // The board must not be served from the folder it was in before instead.
        m_folder.setUnreachableRoot(root);
        for (FileDriverBase* driver : m_media->all())
            driver->setHostFolder(QString());
        return false;
    }
    m_folder.setRoot(root);
    for (FileDriverBase* driver : m_media->all())
        driver->setHostFolder(root);
    return true;
}

bool Channels::changeCurrentFolder(const QString& path)
{
    const QString logical = QDir::cleanPath(path);
    if (!m_folder.isInsideRoot(logical) || !enterHostFolder(logical))
        return false;
    if (m_listener)
        m_listener->directoryChanged(m_folder.current());
    return true;
}

void Channels::setBrowseWholeFileSystem(bool open)
{
    m_folder.setWholeFileSystem(open);
    if (open)
        return;
    // The board reads nothing outside the root any more: an image from there is left, a folder too.
    if (m_currentFS != &m_native && !m_imageInsideRoot) {
        m_currentFS->unmountHostImage();
        m_currentFS = &m_native;
        if (m_listener)
            m_listener->imageUnmounted();
    }
    if (!m_folder.isInsideRoot(m_folder.current())) {
        enterHostFolder(m_folder.root());
        if (m_listener)
            m_listener->directoryChanged(m_folder.current());
    }
}

const ServedFolder& Channels::servedFolder() const
{
    return m_folder;
}

NativeFS& Channels::nativeFS()
{
    return m_native;
}

bool Channels::isWriteProtected() const
{
    if (!m_output || m_output->isWriteProtected())
        return true;
    if (m_currentFS != &m_native)
        return !m_imageInsideRoot;
    return !m_folder.isReachable() || !m_folder.isInsideRoot(m_folder.current());
}

bool Channels::enterHostFolder(const QString& logicalPath)
{
    if (!m_native.setCurrentDirectory(logicalPath))
        return false;
    m_folder.setCurrent(logicalPath);
    for (FileDriverBase* driver : m_media->all())
        driver->setHostFolder(logicalPath);
    return true;
}

QString Channels::mediumName() const
{
    const QString ending = m_currentFS ? m_currentFS->extFriendly() : QString();
    return ending.isEmpty() ? QStringLiteral("the host folder") : QStringLiteral("the %1 image").arg(ending);
}

void Channels::buildDirectoryOrMediaList()
{
    m_listing.clear();
    if (!m_currentFS)
        return;
    if (m_openState == MediaInfoListing) {
        if (m_listing.fillMediaInfo(*m_currentFS)) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                         QStringLiteral("Media information of %1 ready (%2 lines).").arg(mediumName()).arg(m_listing.size()));
            setStatus(CBM::StatusOk);
        } else {
            Logging::Log(FAC_IFACE, Logging::LevelWarning,
                         QStringLiteral("The media information of %1 is incomplete; sending the %2 lines there are.")
                             .arg(mediumName())
                             .arg(m_listing.size()));
            setStatus(CBM::StatusDirectoryError);
        }
    } else if (m_openState == DirectoryListing) {
        if (m_listing.fillListing(*m_currentFS)) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                         QStringLiteral("Listing of %1 ready (%2 lines).").arg(mediumName()).arg(m_listing.size()));
            setStatus(CBM::StatusOk);
        } else {
            setStatus(CBM::StatusDirectoryError);
            Logging::Log(FAC_IFACE, Logging::LevelWarning,
                         QStringLiteral("The listing of %1 is incomplete; sending the %2 lines there are.")
                             .arg(mediumName())
                             .arg(m_listing.size()));
        }
    }
}

void Channels::processLineRequest()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (m_openState != MediaInfoListing && m_openState != DirectoryListing) {
        Logging::Log(FAC_IFACE, Logging::LevelWarning, QStringLiteral("A listing line was asked for, but no listing is open."));
        return;
    }
    if (!m_listing.isEmpty()) {
        answer(m_listing.takeNext());
        return;
    }
    answer(QByteArray(1, Wire::listingEndResponse));
    Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Listing sent to the board."));
}

QString Channels::errorStringFromCode(CBM::IOErrorMessage code) const
{
    return CBM::statusText(code);
}

QString Channels::pendingStatusText() const
{
    return errorStringFromCode(m_status.code) + statusEnding(m_status.code);
}

void Channels::setStatus(CBM::IOErrorMessage code, int track, int sector)
{
    m_status = DriveStatus{code, track, sector};
}

QString Channels::statusEnding(CBM::IOErrorMessage code) const
{
    const DriveStatus& status = code == m_status.code ? m_status : m_statusRead;
    if (status.code != code || (status.track == 0 && status.sector == 0))
        return CBM::s_errorEnding;
    return QStringLiteral(",%1,%2").arg(status.track, 2, 10, QLatin1Char('0')).arg(status.sector, 2, 10, QLatin1Char('0'));
}

void Channels::processErrorStringRequest(CBM::IOErrorMessage code)
{
    if (!m_output)
        return;
    QByteArray response;
    response.append(Wire::errorStringResponse);
    response.append((errorStringFromCode(code) + statusEnding(code)).toUtf8());
    response.append(Wire::endOfLine);
    answer(response);
}
