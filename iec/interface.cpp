// The request hub: open, read, write, size, close, listings, status and drive memory.
#include "interface.h"

#include "doscommands.h"
#include "drivers/hostnames.h"
#include "logging/logger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The drive ROM lives in the resource library, which a static link would otherwise drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {
const QString FAC_IFACE = QStringLiteral("IFACE");
const QString romResource = QStringLiteral(":/roms/rom_1541");

constexpr int driveRamSize = 2048;
constexpr int registerAreaSize = 16;
constexpr unsigned int registers1Base = 0x1800;
// The second register area gets the window of a 1541's second VIA, clear of the first.
constexpr unsigned int registers2Base = 0x1C00;
constexpr unsigned int romBase = 0xC000;
constexpr char fillByte = 0;

constexpr char openResponseMarker = '>';
constexpr char carriageReturn = '\r';
constexpr char listingLineMarker = 'L';
constexpr char listingEndMarker = 'l';
constexpr char errorStringMarker = ':';
constexpr int maxListingText = 253; // the length byte also counts the two line-number bytes
constexpr int maxCloseName = 255;
// The number the close response and the device-address command report while no drive is attached.
constexpr unsigned short unattachedDeviceNumber = 8;

// Copies bytes into area from offset on, stopping when either runs out; the area never changes size.
void copyInto(QByteArray& area, int offset, const QByteArray& bytes, int skip = 0)
{
    for (int i = skip, at = offset; i < bytes.size() && at < area.size(); ++i, ++at)
        area[at] = bytes.at(i);
}

void copyOut(const QByteArray& area, int offset, int length, QByteArray& out)
{
    out.append(area.mid(offset, length));
}

// The patterns of a listing name: "$:A*,B*" and "$0:A*" list only the entries that match one of them;
// "$" and "$0" list all. A type filter after '=' ("$:*=P") is not read: its entries all pass.
QStringList listingPatternsOf(const QString& dollarName)
{
    const int colon = dollarName.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    QStringList patterns;
    const QStringList pieces = dollarName.mid(colon + 1).split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        const QString pattern = piece.section(QLatin1Char('='), 0, 0);
        if (!pattern.isEmpty())
            patterns << pattern;
    }
    return patterns;
}

// Passes on the listing lines whose entry name matches a pattern. The name is what stands between the
// line's first two quotes; the header (the first line) and lines without a name (blocks free, the end
// line of an index) always pass. Works on the lines, so every medium's listing is filtered alike.
class ListingFilter : public ISendLine
{
public:
    ListingFilter(ISendLine& out, const QStringList& patterns)
        : m_out(out)
        , m_patterns(patterns)
    {
    }
    void send(short lineNo, const QString& text) override
    {
        if (m_header || passes(text))
            m_out.send(lineNo, text);
        m_header = false;
    }

private:
    bool passes(const QString& text) const
    {
        const int open = text.indexOf(QLatin1Char('"'));
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            return true;
        // A tape's names come padded with blanks, which are no part of the name.
        QString name = text.mid(open + 1, close - open - 1);
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        for (const QString& pattern : m_patterns) {
            if (HostNames::matchesPattern(pattern, name))
                return true;
        }
        return false;
    }

    ISendLine& m_out;
    const QStringList& m_patterns;
    bool m_header = true;
};
} // namespace

class Interface::MessagesAfterAnswer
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

Interface::Interface()
    : m_d64(QString())
    , m_t64(QString())
    , m_fsList({&m_native, &m_d64, &m_t64, &m_m2i, &m_x00, &m_d71, &m_d81})
    , m_currentFS(&m_native)
    , m_pendingStatus(CBM::StatusDosVersion)
    , m_openState(NothingOpen)
    , m_readChunkSize(256)
    , m_output(nullptr)
    , m_listener(nullptr)
    , m_driveRAM(driveRamSize, 0)
    , m_driveRegisters1(registerAreaSize, 0)
    , m_driveRegisters2(registerAreaSize, 0)
{
    initResources();
    m_native.setServedFolder(&m_folder);
    // "*" alone loads the first program of the folder: an image has a listing of its own instead.
    m_native.names().setImageTest([this](const QString& fileName) {
        const FileDriverBase* driver = driverForFile(fileName);
        return driver && driver->supportsListing();
    });
    QFile rom(romResource);
    if (rom.open(QIODevice::ReadOnly))
        m_driveROM = rom.readAll();
    else
        qDebug().noquote() << "couldn't open romfile:" << romResource;
    reset(false);
}

Interface::~Interface()
{
    // The program is closing: a save still open is dropped, silently, since the log may be gone.
    if (saveOpen() && m_currentFS)
        m_currentFS->cancelWrite();
}

void Interface::setOutput(IBoardOutput* output)
{
    m_output = output;
}

void Interface::setMountNotifyListener(IFileOpsNotify* listener)
{
    m_listener = listener;
}

bool Interface::dropSave()
{
    const QString name = m_currentFS->openedFileName();
    const bool stays = m_currentFS->cancelWrite();
    m_openState = NothingOpen;
    Logging::Log(FAC_IFACE, Logging::LevelWarning,
                 QStringLiteral("Save of %1 was not closed, dropped it; the host file is as it was.").arg(name));
    return stays;
}

bool Interface::abortSave()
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

void Interface::endUnclosedLoad()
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

bool Interface::keptAcrossCommandChannel(ChannelState before) const
{
    // A drive keeps the command channel apart from the data channels: a file being loaded or saved
    // goes on after a status read or a command, unless the command itself ended it (a reset).
    const bool fileOpen = before == FileReading || before == FileWriting || before == FileReplacing;
    return fileOpen && m_openState == before;
}

bool Interface::boardGone()
{
    if (!abortSave())
        return false;
    m_pendingStatus = CBM::StatusDriveNotReady;
    return true;
}

CBM::IOErrorMessage Interface::reset(bool notifyUnmount)
{
    // The unmounts below would drop it too; this names it in the log.
    if (saveOpen() && m_currentFS)
        dropSave();
    m_driveRAM.fill(0);
    m_driveRegisters1.fill(0);
    m_driveRegisters2.fill(0);
    if (notifyUnmount && m_listener)
        m_listener->imageUnmounted();
    m_currentFS = &m_native;
    m_openState = m_native.supportsMediaInfo() ? MediaInfoListing : NothingOpen;
    for (FileDriverBase* driver : qAsConst(m_fsList))
        driver->unmountHostImage();
    if (m_listener)
        m_listener->deviceReset();
    m_pendingStatus = CBM::StatusDosVersion;
    return m_pendingStatus;
}

CBM::IOErrorMessage Interface::initialize()
{
    return reset(false);
}

unsigned short Interface::deviceNumber() const
{
    return m_output ? m_output->deviceNumber() : unattachedDeviceNumber;
}

void Interface::setDeviceNumber(unsigned short number)
{
    if (m_output)
        m_output->setDeviceNumber(number);
}

void Interface::setImageFilters(const QString& filters, bool showDirectories)
{
    m_native.setListingFilters(filters, showDirectories);
}

void Interface::setImagesWritable(bool writable)
{
    for (D64* disk : {&m_d64, static_cast<D64*>(&m_d71), static_cast<D64*>(&m_d81)})
        disk->setWritable(writable);
}

void Interface::appendDriver(FileDriverBase* driver)
{
    if (driver && !m_fsList.contains(driver))
        m_fsList.append(driver);
}

void Interface::answer(const QByteArray& response) const
{
    if (m_output)
        m_output->writePort(response, true);
    m_heldForAnswer.release();
}

void Interface::sendOpenResponse(char code) const
{
    QByteArray response;
    response.append(openResponseMarker);
    response.append(code);
    response.append(carriageReturn);
    answer(response);
}

void Interface::processOpenCommand(unsigned char channel, const QByteArray& nameOrCommand, bool localOnly)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const QString text = CBM::fromWire(nameOrCommand);
    Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("processOpenCommand, cmd: %1").arg(text));
    m_folder.followProcess();
    // An open while a save is open means the board never closed it: a later close must not put a
    // half-sent file in place. The command channel is a channel of its own and leaves it.
    if (channel != 15)
        abortSave();
    // Likewise a new load ends a load that was never closed. (A save may follow a load unclosed: that
    // is how a file is saved onto an x00 medium, with its header.)
    if (channel == 0)
        endUnclosedLoad();

    switch (channel) {
    case 0: {
        m_openState = NothingOpen;
        if (localOnly) {
            if (m_currentFS)
                m_currentFS->unmountHostImage();
            m_currentFS = &m_native;
        }
        m_hostChoice = localOnly;
        m_pendingStatus = openFile(text);
        m_hostChoice = false;
        if (localOnly)
            return;
        if (m_pendingStatus == CBM::StatusOk && (m_openState == MediaInfoListing || m_openState == DirectoryListing))
            buildDirectoryOrMediaList();
        sendOpenResponse(static_cast<char>(m_openState));
        const bool failed = m_openState == NothingOpen || m_openState == OpenFailed;
        Logging::Log(FAC_IFACE, failed ? Logging::LevelError : Logging::LevelSuccess,
                     QStringLiteral("Open ReadPRG Response code: %1").arg(m_openState));
        if (m_openState == FileReading && m_listener && m_currentFS)
            m_listener->fileLoading(m_currentFS->openedFileName(), m_currentFS->openedFileSize());
        break;
    }
    case 1: {
        m_openState = NothingOpen;
        if (!m_currentFS) {
            m_pendingStatus = CBM::StatusDriveNotReady;
            m_openState = OpenFailed;
        } else {
            const bool replace = text.startsWith(QLatin1Char('@'));
            // "@0:NAME", "@:NAME", "0:NAME" and ":NAME" all save NAME, as on a 1541.
            const QString name = CBM::stripDrivePrefix(replace ? text.mid(1) : text);
            if (name.isEmpty())
                m_pendingStatus = CBM::StatusSyntaxNoFileName;
            else if (isWriteProtected())
                m_pendingStatus = CBM::StatusWriteProtectOn;
            else
                m_pendingStatus = m_currentFS->fopenWrite(name, replace);
            if (m_pendingStatus == CBM::StatusOk) {
                if (m_listener)
                    m_listener->fileSaving(name);
                m_openState = replace ? FileReplacing : FileWriting;
            } else {
                m_openState = OpenFailed;
            }
        }
        sendOpenResponse(static_cast<char>(m_pendingStatus));
        Logging::Log(FAC_IFACE, m_pendingStatus == CBM::StatusOk ? Logging::LevelSuccess : Logging::LevelError,
                     QStringLiteral("Open WritePRG Response code: %1").arg(m_pendingStatus));
        break;
    }
    case 15: {
        const ChannelState dataChannel = m_openState;
        if (nameOrCommand.isEmpty() || nameOrCommand == QByteArray(1, carriageReturn)) {
            sendOpenResponse(static_cast<char>(m_pendingStatus));
            Logging::Log(FAC_IFACE, Logging::LevelInfo,
                         QStringLiteral("CmdChannel Status Response code: %1 = '%2'")
                             .arg(m_pendingStatus)
                             .arg(errorStringFromCode(m_pendingStatus)));
            m_pendingStatus = CBM::StatusOk;
        } else {
            m_pendingStatus = CBMDos::Command::execute(nameOrCommand, *this);
            Logging::Log(FAC_IFACE, m_pendingStatus == CBM::StatusOk ? Logging::LevelSuccess : Logging::LevelError,
                         QStringLiteral("CmdChannel_Response code: %1 = '%2'")
                             .arg(m_pendingStatus)
                             .arg(errorStringFromCode(m_pendingStatus)));
        }
        m_openState = keptAcrossCommandChannel(dataChannel) ? dataChannel : CommandChannel;
        break;
    }
    default:
        Logging::Log(FAC_IFACE, Logging::LevelWarning,
                     QStringLiteral("processOpenCommand: got open for channel: %1, not yet implemented.").arg(channel));
        break;
    }
}

void Interface::processReadFileRequest(unsigned short chunkSize)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (chunkSize != 0)
        m_readChunkSize = chunkSize;
    else
        chunkSize = m_readChunkSize;

    constexpr int headerSize = 2;
    // One array for every chunk: its room stays from one chunk to the next.
    QByteArray& response = m_readResponse;
    response.resize(headerSize + qMax(0, chunkSize - headerSize));
    int count = 0;
    bool atEnd = false;
    // At least one byte per chunk, even past the end: the board stops at the 'E' marker.
    if (chunkSize > headerSize && m_currentFS)
        count = m_currentFS->readBytes(response.data() + headerSize, chunkSize - headerSize, atEnd);
    response.resize(headerSize + count);
    response[0] = atEnd ? 'E' : 'B';
    response[1] = static_cast<char>(count);
    // The board takes the 'E' chunk for a complete file; the status channel tells that it was not.
    if (atEnd && m_currentFS->readEndedEarly()) {
        m_pendingStatus = CBM::StatusReadNoData;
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

void Interface::noteFileStatus()
{
    const CBM::IOErrorMessage status = m_currentFS->fileStatus();
    if (status == CBM::StatusOk)
        return;
    m_pendingStatus = status;
    Logging::Log(FAC_IFACE, Logging::LevelError,
                 QStringLiteral("Reading %1 ended after %2 bytes: %3.")
                     .arg(m_currentFS->openedFileName())
                     .arg(m_currentFS->openedFileSize())
                     .arg(errorStringFromCode(status)));
}

void Interface::processWriteFileRequest(const QByteArray& data)
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (m_currentFS) {
        for (char c : data)
            m_currentFS->putc(c);
    }
    if (m_listener)
        m_listener->bytesWritten(static_cast<unsigned int>(data.size()));
}

void Interface::processGetOpenFileSize()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const unsigned short size = m_currentFS ? m_currentFS->openedFileSize() : 0;
    QByteArray response;
    response.append('S');
    response.append(static_cast<char>(size >> 8));
    response.append(static_cast<char>(size & 0xFF));
    answer(response);
    Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("GetOpenFileSize: Returning file size: %1").arg(size));
}

void Interface::processCloseCommand()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    const QString name = m_currentFS ? m_currentFS->openedFileName() : QString();
    QByteArray response;
    bool fileClosed = false;
    bool unmounted = false;
    if (m_currentFS && (m_openState == FileReading || m_openState == FileWriting || m_openState == FileReplacing)) {
        // One byte per character, so the length byte counts exactly what follows it.
        const QByteArray wireName = CBM::toWire(name).left(maxCloseName);
        response.append(m_openState == FileReading ? 'N' : 'n');
        response.append(static_cast<char>(wireName.size()));
        response.append(wireName);
        if (m_openState != FileReading) {
            // The response keeps its form; a save that did not reach the host leaves its status
            // for the board to read (the driver has logged why).
            const CBM::IOErrorMessage committed = m_currentFS->commitWrite();
            if (committed != CBM::StatusOk)
                m_pendingStatus = committed;
        }
        Logging::Log(FAC_IFACE, Logging::LevelInfo, QStringLiteral("Close: Returning last opened file name: %1").arg(name));
        fileClosed = true;
        if (!m_currentFS->close()) {
            m_currentFS = &m_native;
            unmounted = true;
        }
    } else {
        response.append('C');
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

CBM::IOErrorMessage Interface::openFile(const QString& fileName)
{
    m_openState = NothingOpen;
    // A configured folder that was not there (a disk not mounted yet) is tried again by every load.
    if (!m_folder.isReachable())
        enterHostFolder(m_folder.root());
    m_folder.followProcess();
    m_listingPatterns.clear();
    QString name = fileName;
    name.replace(QLatin1String("/:"), QLatin1String("/"));

    // "0:NAME" is NAME on drive 0, as a 1541 reads it.
    if (name.startsWith(QLatin1String("0:")))
        name.remove(0, 1);
    while (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    if (name == QLatin1String("/"))
        name.clear();
    else if (name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1String("//")))
        name.remove(0, 1);
    if (name.size() >= 2 && name.startsWith(QLatin1String("//"))) {
        name.remove(0, 2);
        moveToParentOrNativeFS(true);
    }

    // "_" is the Commodore left arrow: up one level.
    if (name.startsWith(QLatin1Char('_')) && name != QLatin1String("__")) {
        moveToParentOrNativeFS(false);
        name.remove(0, 1);
    }

    if (name == QLatin1String("__")) {
        reset(true);
        Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Resetting, going back to NativeFS and sending media info."));
        return CBM::StatusOk;
    }
    if (name == QLatin1String("!!")) {
        m_openState = (m_currentFS && m_currentFS->supportsMediaInfo()) ? MediaInfoListing : NothingOpen;
        return CBM::StatusOk;
    }
    if (name.startsWith(QLatin1Char('$'))) {
        m_openState = DirectoryListing;
        m_listingPatterns = listingPatternsOf(name);
        return CBM::StatusOk;
    }
    if (!m_currentFS)
        return CBM::StatusDriveNotReady;

    if (m_currentFS == &m_native) {
        name = hostNameOf(name);
        // Folders are entered by their logical path, so ".." leads back the way the board came.
        const QString folder = m_hostChoice ? m_folder.resolveAnywhere(name) : m_folder.resolve(name);
        if (!name.isEmpty() && QFileInfo(folder).isDir() && enterHostFolder(folder)) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Changed to native FS directory: %1").arg(name));
            if (m_listener)
                m_listener->directoryChanged(m_folder.current());
            m_openState = DirectoryListing;
            return CBM::StatusOk;
        }
        if (name.isEmpty() && m_openState != NothingOpen)
            return CBM::StatusOk;
        const QString hostName = hostFileName(name);
        if (!name.isEmpty() && m_native.mountHostImage(hostName)) {
            FileDriverBase* driver = driverForFile(name);
            if (driver) {
                m_native.unmountHostImage();
                m_currentFS = driver;
                m_imageInsideRoot = imageInsideRoot(hostName);
                Logging::Log(FAC_IFACE, Logging::LevelInfo,
                             QStringLiteral("Trying image mount using driver: %1").arg(driver->extFriendly()));
                if (!driver->mountHostImage(hostName)) {
                    Logging::Log(FAC_IFACE, Logging::LevelError,
                                 QStringLiteral("Error initializing driver for FS.ext: %1. Going back to Native FS.")
                                     .arg(driver->extFriendly()));
                    m_currentFS = &m_native;
                    m_openState = OpenFailed;
                    return CBM::StatusDriveNotReady;
                }
                m_openState = driver->supportsListing() ? DirectoryListing : FileReading;
                if (m_listener)
                    m_listener->imageMounted(name, driver);
                Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                             QStringLiteral("Mount OK of image: %1").arg(driver->openedFileName()));
                return CBM::StatusOk;
            }
            m_currentFS = &m_native;
            Logging::Log(FAC_IFACE, Logging::LevelInfo,
                         QStringLiteral("No specific file format for the names extension: %1, assuming .PRG in native file mode.")
                             .arg(name));
            m_openState = FileReading;
            return CBM::StatusOk;
        }
        Logging::Log(FAC_IFACE, Logging::LevelWarning, QStringLiteral("File %1 not found. Returning FNF to CBM.").arg(name));
        m_openState = NothingOpen;
        return CBM::StatusFileNotFound;
    }

    Logging::Log(FAC_IFACE, Logging::LevelInfo,
                 QStringLiteral("Trying open FS file: %1 on FS: %2").arg(name, m_currentFS->extFriendly()));
    if (m_currentFS->fopen(name)) {
        m_openState = FileReading;
        return CBM::StatusOk;
    }
    m_openState = NothingOpen;
    // A name that matched an entry whose first block cannot be read is not a missing file.
    const CBM::IOErrorMessage why = m_currentFS->fileStatus();
    return why != CBM::StatusOk ? why : CBM::StatusFileNotFound;
}

QString Interface::hostNameOf(const QString& name) const
{
    // Unknown names stay as typed, so that the log tells what was asked for.
    const QString found = m_native.names().find(name);
    return found.isEmpty() ? name : found;
}

FileDriverBase* Interface::driverForFile(const QString& fileName) const
{
    for (FileDriverBase* driver : m_fsList) {
        if (driver->supportsType(fileName))
            return driver;
    }
    return nullptr;
}

void Interface::moveToParentOrNativeFS(bool toRoot)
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

bool Interface::changeNativeFSDirectory(const QString& dir)
{
    const QString root = QDir::cleanPath(QDir(dir).absolutePath());
    if (!m_native.setCurrentDirectory(root)) {
        // The board must not be served from wherever the process happens to be instead.
        m_folder.setUnreachableRoot(root);
        return false;
    }
    m_folder.setRoot(root);
    return true;
}

void Interface::setBrowseWholeFileSystem(bool open)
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

bool Interface::isWriteProtected() const
{
    if (!m_output || m_output->isWriteProtected())
        return true;
    if (m_currentFS != &m_native)
        return !m_imageInsideRoot;
    return !m_folder.isReachable() || !m_folder.isInsideRoot(m_folder.current());
}

bool Interface::enterHostFolder(const QString& logicalPath)
{
    if (!m_native.setCurrentDirectory(logicalPath))
        return false;
    m_folder.setCurrent(logicalPath);
    return true;
}

QString Interface::hostFileName(const QString& name) const
{
    // A file the user picked on the host is opened where it is; only the board is kept inside the root.
    if (m_hostChoice || (m_folder.isReachable() && !ServedFolder::hasPathParts(name)))
        return name;
    return m_folder.resolve(name);
}

bool Interface::imageInsideRoot(const QString& hostName) const
{
    if (!ServedFolder::hasPathParts(hostName))
        return m_folder.isInsideRoot(m_folder.current());
    // A resolved name is already logical; a host choice is taken by its absolute path.
    return m_folder.isInsideRoot(QDir::cleanPath(QFileInfo(hostName).absoluteFilePath()));
}

void Interface::send(short lineNo, const QString& text)
{
    const QByteArray wireText = CBM::toWire(text).left(maxListingText);
    const auto number = static_cast<unsigned short>(lineNo);
    QByteArray record;
    record.reserve(wireText.size() + 4);
    record.append(listingLineMarker);
    record.append(static_cast<char>(wireText.size() + 2));
    record.append(static_cast<char>(number & 0xFF));
    record.append(static_cast<char>(number >> 8));
    record.append(wireText);
    m_queuedLines.append(record);
    if (m_listener)
        m_listener->listingLine(lineNo, text);
}

void Interface::buildDirectoryOrMediaList()
{
    m_queuedLines.clear();
    if (!m_currentFS)
        return;
    if (m_openState == MediaInfoListing) {
        Logging::Log(FAC_IFACE, Logging::LevelInfo,
                     QStringLiteral("Producing media info for FS: \"%1\"...").arg(m_currentFS->extFriendly()));
        if (m_currentFS->sendMediaInfo(*this)) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                         QStringLiteral("Media info listing ok (%1 lines). Ready waiting for line requests from arduino.")
                             .arg(m_queuedLines.size()));
            m_pendingStatus = CBM::StatusOk;
        } else {
            Logging::Log(FAC_IFACE, Logging::LevelWarning,
                         QStringLiteral("Media info listing indicated error. Still sending: %1 chars").arg(m_queuedLines.size()));
            m_pendingStatus = CBM::StatusDirectoryError;
        }
    } else if (m_openState == DirectoryListing) {
        Logging::Log(FAC_IFACE, Logging::LevelInfo,
                     QStringLiteral("Producing directory listing for FS: \"%1\"...").arg(m_currentFS->extFriendly()));
        if (sendListing()) {
            Logging::Log(FAC_IFACE, Logging::LevelSuccess,
                         QStringLiteral("Directory listing ok (%1 lines). Ready waiting for line requests from arduino.")
                             .arg(m_queuedLines.size()));
            m_pendingStatus = CBM::StatusOk;
        } else {
            m_pendingStatus = CBM::StatusDirectoryError;
            Logging::Log(FAC_IFACE, Logging::LevelWarning,
                         QStringLiteral("Directory listing indicated error. Still sending: %1 chars").arg(m_queuedLines.size()));
        }
    }
}

bool Interface::sendListing()
{
    if (m_listingPatterns.isEmpty())
        return m_currentFS->sendListing(*this);
    ListingFilter filter(*this, m_listingPatterns);
    return m_currentFS->sendListing(filter);
}

void Interface::processLineRequest()
{
    const MessagesAfterAnswer held(m_heldForAnswer);
    if (m_openState != MediaInfoListing && m_openState != DirectoryListing) {
        Logging::Log(FAC_IFACE, Logging::LevelError, QStringLiteral("Strange state."));
        return;
    }
    if (!m_queuedLines.isEmpty()) {
        answer(m_queuedLines.takeFirst());
        return;
    }
    answer(QByteArray(1, listingEndMarker));
    Logging::Log(FAC_IFACE, Logging::LevelSuccess, QStringLiteral("Last directory line written to arduino."));
}

QString Interface::errorStringFromCode(CBM::IOErrorMessage code) const
{
    return CBM::statusText(code);
}

QString Interface::statusEnding(CBM::IOErrorMessage code) const
{
    if (code != CBM::StatusFilesScratched)
        return CBM::s_errorEnding;
    return QStringLiteral(",%1,00").arg(m_filesScratched, 2, 10, QLatin1Char('0'));
}

void Interface::processErrorStringRequest(CBM::IOErrorMessage code)
{
    if (!m_output)
        return;
    QByteArray response;
    response.append(errorStringMarker);
    response.append((errorStringFromCode(code) + statusEnding(code)).toUtf8());
    response.append(carriageReturn);
    answer(response);
}

void Interface::readDriveMemory(unsigned short address, unsigned short length, QByteArray& bytes) const
{
    bytes.clear();
    const unsigned int at = address;
    if (at < static_cast<unsigned int>(m_driveRAM.size()))
        copyOut(m_driveRAM, static_cast<int>(at), length, bytes);
    else if (at >= registers1Base && at < registers1Base + registerAreaSize)
        copyOut(m_driveRegisters1, static_cast<int>(at - registers1Base), length, bytes);
    else if (at >= registers2Base && at < registers2Base + registerAreaSize)
        copyOut(m_driveRegisters2, static_cast<int>(at - registers2Base), length, bytes);
    else if (at >= romBase && at < romBase + static_cast<unsigned int>(m_driveROM.size()))
        copyOut(m_driveROM, static_cast<int>(at - romBase), length, bytes);
    // A read never runs on into the next area.
    if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), fillByte));
}

void Interface::writeDriveMemory(unsigned short address, const QByteArray& bytes)
{
    const unsigned int at = address;
    if (at < static_cast<unsigned int>(m_driveRAM.size())) {
        copyInto(m_driveRAM, static_cast<int>(at), bytes);
    } else if (at < registers1Base && at + static_cast<unsigned int>(bytes.size()) > registers1Base) {
        // A write that starts in the gap below the registers continues at $1800.
        copyInto(m_driveRegisters1, 0, bytes, static_cast<int>(registers1Base - at));
    } else if (at >= registers1Base && at <= registers1Base + registerAreaSize) {
        copyInto(m_driveRegisters1, static_cast<int>(at - registers1Base), bytes);
    } else if (at >= registers2Base && at < registers2Base + registerAreaSize) {
        copyInto(m_driveRegisters2, static_cast<int>(at - registers2Base), bytes);
    } else {
        qDebug() << "trying to write to an invalid address.";
    }
}
