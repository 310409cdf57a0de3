// The DOS command channel: the table of commands, the matching of command strings and the commands themselves.
#include "doscommands.h"

#include "drivers/drivebuffer.h"
#include "drivers/filedriverbase.h"
#include "drivers/relativefile.h"
#include "logging/logger.h"

#include <QStringList>

// A context without drive memory to read and without buffer or relative-file channels.
QByteArray DosContext::readDriveMemory(unsigned short, unsigned short count) const
{
    return QByteArray(count, '\0');
}

void DosContext::answerOnStatusChannel(const QByteArray&) {}

DriveBuffer* DosContext::channelBuffer(int)
{
    return nullptr;
}

RelativeFile* DosContext::channelRelativeFile(int)
{
    return nullptr;
}

namespace CBMDos {

namespace {
const QString FACDOS = QStringLiteral("DOSCMD");

constexpr char keywordDelimiter = ':';
// PRINT# sends a cursor right for a comma between items; spaces come with every number it prints.
constexpr char cursorRight = 29;
// Memory write: address low, address high, byte count, then the data.
constexpr int memoryWriteHeader = 3;
constexpr char memoryFillByte = 0;
constexpr int lowestDeviceNumber = 4;
constexpr int highestDeviceNumber = 30;

bool isNumberSeparator(char c)
{
    return c == ' ' || c == ',' || c == ';' || c == ':' || c == cursorRight;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Parameters as text stop at the first NUL, like every name the board sends.
QString paramText(const QByteArray& params)
{
    const int nul = params.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? params : params.left(nul));
}

// A name that would leave the current folder (separator, "." or "..") is refused before any driver sees it;
// the board must not be able to delete, rename or create files elsewhere on the host.
bool unsafeName(const QString& name)
{
    return CBM::isUnsafeHostName(name);
}
} // namespace

QList<Command*>& Command::s_attached()
{
    // A function-local list, so that registration works whatever the order of static construction.
    static QList<Command*> attached;
    return attached;
}

Command::Command(const char* keywords, Syntax syntax, Handler handler)
    : m_keywords(keywords)
    , m_syntax(syntax)
    , m_handler(handler)
{
    s_attached().append(this);
}

QString Command::full() const
{
    return QString::fromLatin1(m_keywords);
}

CBM::IOErrorMessage Command::process(const QByteArray& params, DosContext& drive) const
{
    return m_handler(params, drive);
}

CBM::IOErrorMessage Command::execute(const QByteArray& command, DosContext& drive)
{
    QByteArray stripped = command;
    while (!stripped.isEmpty() && (stripped.endsWith('\r') || stripped.endsWith(' ')))
        stripped.chop(1);
    QByteArray params;
    Command* found = find(stripped, params);
    if (!found)
        return CBM::StatusSyntaxUnknownCommand;
    // M-W data is binary and its count byte says where it ends: a trailing CR or space there is data.
    if (found == &memoryWriteCmd)
        params = command.mid(stripped.size() - params.size());
    // P and M-R take bytes too (a record 13, an address $0D20): only the CR that ends the line goes, as
    // the 1541 drops it.
    if (found == &setPositionCmd || found == &memoryReadCmd) {
        params = command.mid(stripped.size() - params.size());
        if (params.endsWith('\r'))
            params.chop(1);
    }
    // U0> with device 13 as a byte ends in CR, which is then the number, not the end of the line.
    if (found == &deviceAddressCmd && params.isEmpty())
        params = command.mid(stripped.size(), 1);
    return found->process(params, drive);
}

Command* Command::find(const QByteArray& command, QByteArray& params)
{
    // The text is only for matching keywords; parameters are cut from the bytes, so M-W data keeps its NULs.
    const int nul = command.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? command : command.left(nul));

    for (Command* candidate : s_attached()) {
        const QStringList alternatives = candidate->full().split(QLatin1Char('|'));
        switch (candidate->syntax()) {
        case Syntax::Colon: {
            const QList<QByteArray> pieces = command.split(keywordDelimiter);
            if (!alternatives.contains(QString::fromLatin1(pieces.first())))
                continue;
            params.clear();
            for (int i = 1; i < pieces.size(); ++i) {
                if (!params.isEmpty())
                    params.append(keywordDelimiter);
                params.append(pieces.at(i));
            }
            return candidate;
        }
        case Syntax::Numbers:
            for (const QString& alternative : alternatives) {
                if (!text.startsWith(alternative))
                    continue;
                // "U1X" is no U1; "U15 0 18 0" is, its numbers right after the keyword.
                const QChar next = text.size() > alternative.size() ? text.at(alternative.size()) : QChar();
                if (!next.isNull() && !isNumberSeparator(next.toLatin1()) && !isAsciiDigit(next.toLatin1()))
                    continue;
                int start = alternative.size();
                while (start < command.size() && isNumberSeparator(command.at(start)))
                    ++start;
                params = command.mid(start);
                return candidate;
            }
            break;
        case Syntax::Prefix: {
            // Only the first keyword must match in letter case; every later one is compared ignoring it.
            Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
            for (const QString& alternative : alternatives) {
                if (text.startsWith(alternative, sensitivity)) {
                    params = command.mid(alternative.size());
                    return candidate;
                }
                sensitivity = Qt::CaseInsensitive;
            }
            break;
        }
        }
    }
    return nullptr;
}

bool readNumbers(const QByteArray& params, QVector<int>& numbers)
{
    constexpr int maxDigits = 3;
    numbers.clear();
    int at = 0;
    while (at < params.size()) {
        if (isNumberSeparator(params.at(at))) {
            ++at;
            continue;
        }
        int value = 0;
        int digits = 0;
        for (; at < params.size() && isAsciiDigit(params.at(at)); ++at, ++digits) {
            if (digits == maxDigits)
                return false;
            value = value * 10 + (params.at(at) - '0');
        }
        if (digits == 0)
            return false;
        numbers.append(value);
    }
    return true;
}

bool Command::isIllegalCBMName(const QString& name)
{
    static const QString illegal = QStringLiteral("=\"*?,");
    for (const QChar c : name) {
        if (illegal.contains(c))
            return true;
    }
    return false;
}

// The handlers: one for each command that acts, one for all that only answer 98.
namespace {

// Initialize: the disk stays; 00.
CBM::IOErrorMessage initDrive(const QByteArray&, DosContext& drive)
{
    return drive.initialize();
}

// UJ: the drive's reset, answered with the DOS version.
CBM::IOErrorMessage resetDrive(const QByteArray&, DosContext& drive)
{
    return drive.resetDrive();
}

// UI+ and UI- choose a 1541's bus timing for a C64 or a VIC-20; the board serves both as they are: 00.
// UI without either is the drive's reset, as UJ.
CBM::IOErrorMessage userI(const QByteArray& params, DosContext& drive)
{
    if (params.startsWith('+') || params.startsWith('-'))
        return CBM::StatusOk;
    return drive.resetDrive();
}

// The commands the host has nothing to work on for: no block map to validate, no drive code to run, no
// folders to make or remove.
CBM::IOErrorMessage notImplemented(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// New: NAME[,ID]; a name with an ending picks the driver of that ending.
CBM::IOErrorMessage newDisk(const QByteArray& params, DosContext& drive)
{
    const QStringList pieces = paramText(params).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (pieces.size() < 1 || pieces.size() > 2)
        return CBM::StatusSyntaxError;
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;

    const QString name = pieces.first();
    const bool hasEnding = name.contains(QLatin1Char('.'));
    // The driver gets the name without its ending ("...M2I" would hand it "..").
    const QString baseName = hasEnding ? name.left(name.lastIndexOf(QLatin1Char('.'))) : name;
    if (unsafeName(name) || unsafeName(baseName))
        return CBM::StatusSyntaxInvalidName;
    FileDriverBase* driver = drive.currentDriver();
    if (!driver || (!driver->supportsType(name) && hasEnding))
        driver = hasEnding ? drive.driverForFile(name) : nullptr;
    if (!driver)
        return CBM::StatusDriveNotReady;

    // A medium that could not be changed says why, with its cause in the driver's log.
    return driver->newDisk(baseName, pieces.value(1)).status;
}

// Scratch: names or patterns separated by commas; the status carries the number scratched.
CBM::IOErrorMessage scratch(const QByteArray& params, DosContext& drive)
{
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;
    const QString text = paramText(params);
    FileDriverBase* driver = drive.currentDriver();
    // A name that is a file as a whole is one name, commas and all ("Last Ninja, The"); otherwise the
    // commas separate names, as on a 1541.
    const QStringList names = driver->fileExists(text) ? QStringList{text} : text.split(QLatin1Char(','));
    // Every name is checked before anything goes.
    for (const QString& name : names) {
        if (unsafeName(name))
            return CBM::StatusSyntaxInvalidName;
    }
    // A disk image that takes no writes says why, rather than "not found".
    if (const CBM::IOErrorMessage refused = driver->writeRefusal())
        return refused;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("About to scratch file: %1").arg(text));
    int scratched = 0;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const WriteResult result = driver->deleteFiles(name);
        scratched += result.files;
        // A medium that could not be changed says why, rather than "not found"; the driver has logged it.
        if (result.failed())
            return result.status;
    }
    if (scratched == 0)
        return CBM::StatusFileNotFound;
    drive.setStatus(CBM::StatusFilesScratched, scratched);
    return CBM::StatusFilesScratched;
}

// Rename: NEW=OLD, the new name first as in copy and on every Commodore drive.
CBM::IOErrorMessage renameFile(const QByteArray& params, DosContext& drive)
{
    const QStringList pieces = paramText(params).split(QLatin1Char('='));
    if (pieces.size() != 2)
        return CBM::StatusSyntaxError;
    const QString& newName = pieces.at(0);
    const QString& oldName = pieces.at(1);
    if (oldName.isEmpty() || newName.isEmpty())
        return CBM::StatusSyntaxNoFileName;
    if (Command::isIllegalCBMName(newName))
        return CBM::StatusSyntaxError;
    // Before the existence checks, so that the answers tell nothing about files outside the folder.
    if (unsafeName(oldName) || unsafeName(newName))
        return CBM::StatusSyntaxInvalidName;

    FileDriverBase* driver = drive.currentDriver();
    if (driver->fileExists(newName))
        return CBM::StatusFileExists;
    if (!driver->fileExists(oldName))
        return CBM::StatusFileNotFound;
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("About to rename file: %1 to %2").arg(oldName, newName));
    return driver->renameFile(oldName, newName).status;
}

// Copy: NEW=SOURCE1,SOURCE2,... (the new file first).
CBM::IOErrorMessage copyFiles(const QByteArray& params, DosContext& drive)
{
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Reached copy1"));
    const QStringList pieces = paramText(params).split(QLatin1Char('='));
    if (pieces.size() != 2)
        return CBM::StatusSyntaxError;
    const QString& destination = pieces.at(0);
    if (destination.isEmpty())
        return CBM::StatusSyntaxNoFileName;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Reached copy2:%1").arg(destination));
    if (Command::isIllegalCBMName(destination))
        return CBM::StatusSyntaxError;
    if (unsafeName(destination))
        return CBM::StatusSyntaxInvalidName;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Reached copy3"));
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;

    FileDriverBase* driver = drive.currentDriver();
    // As in scratch, a source that is a file as a whole is one source, commas and all; otherwise the
    // commas separate sources. The first offending source decides the answer. Sources may be
    // patterns, as on a 1541.
    const bool oneSource = driver->fileExists(pieces.at(1));
    const QStringList sources = oneSource ? QStringList{pieces.at(1)} : pieces.at(1).split(QLatin1Char(','));
    for (const QString& source : sources) {
        if (source.isEmpty())
            return CBM::StatusSyntaxNoFileName;
        QString asCbmName = QString(source).remove(QLatin1Char('*')).remove(QLatin1Char('?'));
        if (oneSource)
            asCbmName.remove(QLatin1Char(','));
        if (Command::isIllegalCBMName(asCbmName))
            return CBM::StatusSyntaxError;
        if (unsafeName(source))
            return CBM::StatusSyntaxInvalidName;
    }

    if (driver->fileExists(destination))
        return CBM::StatusFileExists;
    Logging::Log(FACDOS, Logging::LevelInfo,
                 QStringLiteral("About to copy file(s): %1 to %2").arg(pieces.at(1), destination));
    return driver->copyFiles(sources, destination).status;
}

// Memory write: M-W, address low and high, a count and the data, all raw bytes.
CBM::IOErrorMessage memoryWrite(const QByteArray& params, DosContext& drive)
{
    if (params.size() < memoryWriteHeader)
        return CBM::StatusSyntaxError;
    const auto low = static_cast<unsigned char>(params.at(0));
    const auto high = static_cast<unsigned char>(params.at(1));
    const auto address = static_cast<unsigned short>(low + 256 * high);
    const int count = static_cast<unsigned char>(params.at(2));
    Logging::Log(FACDOS, Logging::LevelWarning, QStringLiteral("M-W 0x%1:%2").arg(address, 0, 16).arg(count));

    // The count byte decides how much is stored: extra data is dropped, missing data is filled.
    QByteArray data = params.mid(memoryWriteHeader, count);
    data.append(QByteArray(count - data.size(), memoryFillByte));
    // A refused address is not the program's business: a real drive does not complain either.
    drive.writeDriveMemory(address, data);
    return CBM::StatusOk;
}

// The block commands work on the medium's blocks through a channel's buffer. A 1541 has one drive: drive 1
// is not ready.
constexpr int secondDrive = 1;

// Numbers of a block command: exactly count of them, else 30.
bool blockNumbers(const QByteArray& params, int count, QVector<int>& numbers)
{
    return readNumbers(params, numbers) && numbers.size() >= count;
}

CBM::IOErrorMessage answerBlock(const BlockResult& result, DosContext& drive)
{
    drive.setStatus(result.status, result.track, result.sector);
    return result.status;
}

// U1, U2, B-R and B-W: channel, drive, track and sector, the channel's buffer found and the drive checked.
CBM::IOErrorMessage blockAndBuffer(const QByteArray& params, DosContext& drive, QVector<int>& numbers,
                                   DriveBuffer*& buffer)
{
    if (!blockNumbers(params, 4, numbers))
        return CBM::StatusSyntaxError;
    buffer = drive.channelBuffer(numbers.at(0));
    if (!buffer)
        return CBM::StatusNoChannel;
    if (numbers.at(1) == secondDrive)
        return CBM::StatusDriveNotReady;
    return CBM::StatusOk;
}

// U1 and B-R: channel, drive, track, sector. U1 reads the whole block; B-R takes its byte 0 as the length.
CBM::IOErrorMessage blockRead(const QByteArray& params, DosContext& drive, bool withLength)
{
    QVector<int> numbers;
    DriveBuffer* buffer = nullptr;
    const CBM::IOErrorMessage asked = blockAndBuffer(params, drive, numbers, buffer);
    if (asked != CBM::StatusOk)
        return asked;
    // Read aside first: a block that cannot be read leaves the buffer as it was.
    DriveBuffer read;
    const BlockResult result = drive.currentDriver()->readBlock(numbers.at(2), numbers.at(3), read.data());
    if (result.failed())
        return answerBlock(result, drive);
    std::copy_n(read.data(), DriveBuffer::size, buffer->data());
    if (withLength)
        buffer->blockReadWithLength();
    else
        buffer->blockRead();
    return CBM::StatusOk;
}

CBM::IOErrorMessage userBlockRead(const QByteArray& params, DosContext& drive)
{
    return blockRead(params, drive, false);
}

CBM::IOErrorMessage lengthBlockRead(const QByteArray& params, DosContext& drive)
{
    return blockRead(params, drive, true);
}

// U2 and B-W: the buffer out to the block; B-W first puts the number of bytes written into byte 0.
CBM::IOErrorMessage blockWrite(const QByteArray& params, DosContext& drive, bool withLength)
{
    QVector<int> numbers;
    DriveBuffer* buffer = nullptr;
    const CBM::IOErrorMessage asked = blockAndBuffer(params, drive, numbers, buffer);
    if (asked != CBM::StatusOk)
        return asked;
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;
    DriveBuffer written = *buffer;
    if (withLength)
        written.prepareWriteWithLength();
    const BlockResult result = drive.currentDriver()->writeBlock(numbers.at(2), numbers.at(3), written.data());
    if (result.failed())
        return answerBlock(result, drive);
    if (withLength) {
        *buffer = written;
        buffer->blockWrittenWithLength();
    }
    return CBM::StatusOk;
}

CBM::IOErrorMessage userBlockWrite(const QByteArray& params, DosContext& drive)
{
    return blockWrite(params, drive, false);
}

CBM::IOErrorMessage lengthBlockWrite(const QByteArray& params, DosContext& drive)
{
    return blockWrite(params, drive, true);
}

// B-P: channel, position in its buffer.
CBM::IOErrorMessage bufferPointer(const QByteArray& params, DosContext& drive)
{
    QVector<int> numbers;
    if (!blockNumbers(params, 2, numbers))
        return CBM::StatusSyntaxError;
    DriveBuffer* buffer = drive.channelBuffer(numbers.at(0));
    if (!buffer)
        return CBM::StatusNoChannel;
    // The 1541 keeps the pointer in one byte.
    buffer->setPointer(static_cast<unsigned char>(numbers.at(1)));
    return CBM::StatusOk;
}

// B-A and B-F: drive, track, sector.
CBM::IOErrorMessage blockInBam(const QByteArray& params, DosContext& drive, bool allocate)
{
    QVector<int> numbers;
    if (!blockNumbers(params, 3, numbers))
        return CBM::StatusSyntaxError;
    if (numbers.at(0) == secondDrive)
        return CBM::StatusDriveNotReady;
    if (drive.isWriteProtected())
        return CBM::StatusWriteProtectOn;
    FileDriverBase* medium = drive.currentDriver();
    return answerBlock(allocate ? medium->allocateBlock(numbers.at(1), numbers.at(2)) : medium->freeBlock(numbers.at(1), numbers.at(2)),
                       drive);
}

CBM::IOErrorMessage blockAllocate(const QByteArray& params, DosContext& drive)
{
    return blockInBam(params, drive, true);
}

CBM::IOErrorMessage blockFree(const QByteArray& params, DosContext& drive)
{
    return blockInBam(params, drive, false);
}

// M-R: address low, address high, and a count (1 without one; 0 counts 256, as the 1541's one-byte count).
CBM::IOErrorMessage memoryRead(const QByteArray& params, DosContext& drive)
{
    constexpr int countOffset = 2;
    constexpr int wholePage = 256;
    if (params.size() < countOffset)
        return CBM::StatusSyntaxError;
    const auto address = static_cast<unsigned short>(static_cast<unsigned char>(params.at(0)) + 256 * static_cast<unsigned char>(params.at(1)));
    int count = params.size() > countOffset ? static_cast<unsigned char>(params.at(countOffset)) : 1;
    if (count == 0)
        count = wholePage;
    drive.answerOnStatusChannel(drive.readDriveMemory(address, static_cast<unsigned short>(count)));
    return CBM::StatusOk;
}

// P: the channel (96 added, as BASIC sends it), record low, record high, byte in the record.
CBM::IOErrorMessage setPosition(const QByteArray& params, DosContext& drive)
{
    constexpr unsigned char channelBits = 0x0F;
    if (params.isEmpty())
        return CBM::StatusSyntaxError;
    auto byteAt = [&params](int at, int absent) { return at < params.size() ? static_cast<unsigned char>(params.at(at)) : absent; };
    RelativeFile* file = drive.channelRelativeFile(static_cast<unsigned char>(params.at(0)) & channelBits);
    if (!file)
        return CBM::StatusNoChannel;
    return file->position(byteAt(1, 1) + 256 * byteAt(2, 0), byteAt(3, 1));
}

// Device address: U0> and the number, as one byte (what a drive takes) or written as decimal text.
CBM::IOErrorMessage deviceAddress(const QByteArray& params, DosContext& drive)
{
    bool isNumber = false;
    int number = paramText(params).toInt(&isNumber, 10);
    // Device numbers as bytes (4 to 30) are control characters, never digits: the forms cannot be confused.
    if (!isNumber && params.size() == 1) {
        number = static_cast<unsigned char>(params.at(0));
        isNumber = true;
    }
    if (!isNumber || number < lowestDeviceNumber || number > highestDeviceNumber)
        return CBM::StatusSyntaxError;
    Logging::Log(FACDOS, Logging::LevelSuccess,
                 QStringLiteral("Now changing device adress from #%1 to #%2").arg(drive.deviceNumber()).arg(number));
    drive.setDeviceNumber(static_cast<unsigned short>(number));
    return CBM::StatusOk;
}

// Change directory: CD navigates exactly as a load of the same name would.
CBM::IOErrorMessage changeDirectory(const QByteArray& params, DosContext& drive)
{
    const QString name = paramText(params);
    // The file being saved belongs to the folder it was opened in; the board closes it first.
    if (drive.saveOpen())
        return CBM::StatusWriteFileOpen;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Changing to directory: %1").arg(name));
    return drive.openFile(name);
}

// Disk swap: the next (X+) or previous (X-) disk of the drive's list of disks goes in, so that a menu
// program can swap as the user does on the host. A 1541 takes a command by its first letter, and none
// of its commands begins with X: no program written for one sends these for anything else.
CBM::IOErrorMessage nextDisk(const QByteArray&, DosContext& drive)
{
    return drive.swapDisk(1);
}

CBM::IOErrorMessage previousDisk(const QByteArray&, DosContext& drive)
{
    return drive.swapDisk(-1);
}

} // namespace

// The table, in matching order: each definition appends its row to the registry.
Command initDriveCmd{"INITIALIZE|I|I0", Syntax::Prefix, initDrive};
Command resetDriveCmd{"UJ", Syntax::Prefix, resetDrive};
Command validateDiskCmd{"VALIDATE|V|V0", Syntax::Prefix, notImplemented};
Command newDiskCmd{"NEW|N|N0", Syntax::Colon, newDisk};
Command scratchFileCmd{"SCRATCH|S|S0", Syntax::Colon, scratch};
Command renameFileCmd{"RENAME|R|R0", Syntax::Colon, renameFile};
Command copyFilesCmd{"COPY|C|C0", Syntax::Colon, copyFiles};
Command setPositionCmd{"POSITION|P", Syntax::Prefix, setPosition};
Command blockReadCmd{"U1|UA", Syntax::Numbers, userBlockRead};
Command lengthBlockReadCmd{"B-R", Syntax::Numbers, lengthBlockRead};
Command blockWriteCmd{"U2|UB", Syntax::Numbers, userBlockWrite};
Command lengthBlockWriteCmd{"B-W", Syntax::Numbers, lengthBlockWrite};
Command memoryReadCmd{"M-R", Syntax::Prefix, memoryRead};
Command memoryWriteCmd{"M-W", Syntax::Prefix, memoryWrite};
Command bufferPointerCmd{"BUFFER-POINTER|B-P", Syntax::Numbers, bufferPointer};
Command blockAllocateCmd{"BLOCK-ALLOCATE|B-A", Syntax::Numbers, blockAllocate};
Command blockFreeCmd{"BLOCK-FREE|B-F", Syntax::Numbers, blockFree};
Command blockExecuteCmd{"BLOCK-EXECUTE|B-E", Syntax::Numbers, notImplemented};
// The user jumps U3 to U7 start drive code, which the host cannot run any more than M-E.
Command memoryExecuteCmd{"M-E|USER3|U3|USER4|U4|USER5|U5|USER6|U6|USER7|U7", Syntax::Prefix, notImplemented};
Command vc20ModeOnOffCmd{"USERI|UI", Syntax::Prefix, userI};
Command deviceAddressCmd{"U0>", Syntax::Prefix, deviceAddress};
Command chDirCmd{"CHDIR|CD", Syntax::Prefix, changeDirectory};
Command makeDirCmd{"MAKEDIR|MD", Syntax::Prefix, notImplemented};
Command rmDirCmd{"RMDIR|RD", Syntax::Prefix, notImplemented};
Command nextDiskCmd{"X+", Syntax::Prefix, nextDisk};
Command previousDiskCmd{"X-", Syntax::Prefix, previousDisk};

} // namespace CBMDos
