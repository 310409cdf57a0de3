// The DOS command channel: the registry, the matching of command strings and the commands themselves.
#include "doscommands.h"

#include "drivers/filedriverbase.h"
#include "logging/logger.h"

#include <QStringList>

namespace CBMDos {

namespace {
const QString FACDOS = QStringLiteral("DOSCMD");

constexpr char noDelimiter = '\0';
constexpr char keywordDelimiter = ':';
// Memory write: address low, address high, byte count, then the data.
constexpr int memoryWriteHeader = 3;
constexpr char memoryFillByte = 0;
constexpr int lowestDeviceNumber = 4;
constexpr int highestDeviceNumber = 30;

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

Command::Command()
{
    s_attached().append(this);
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
        const char delimiter = candidate->delimeter().toLatin1();
        if (delimiter != noDelimiter) {
            const QList<QByteArray> pieces = command.split(delimiter);
            if (!alternatives.contains(QString::fromLatin1(pieces.first())))
                continue;
            params.clear();
            for (int i = 1; i < pieces.size(); ++i) {
                if (!params.isEmpty())
                    params.append(delimiter);
                params.append(pieces.at(i));
            }
            return candidate;
        }
        // Only the first keyword must match in letter case; every later one is compared ignoring it.
        Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
        for (const QString& alternative : alternatives) {
            if (text.startsWith(alternative, sensitivity)) {
                params = command.mid(alternative.size());
                return candidate;
            }
            sensitivity = Qt::CaseInsensitive;
        }
    }
    return nullptr;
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

// ---- Initialize: unmount everything, back to the host folder, clear the drive memory.

QString InitDrive::full() const { return QStringLiteral("INITIALIZE|I|UJ|I0"); }
QChar InitDrive::delimeter() const { return QChar(); }

CBM::IOErrorMessage InitDrive::process(const QByteArray&, DosContext& drive)
{
    return drive.initialize();
}

// ---- Validate: the host keeps no block map to rebuild.

QString ValidateDisk::full() const { return QStringLiteral("VALIDATE|V|V0"); }
QChar ValidateDisk::delimeter() const { return QChar(); }

CBM::IOErrorMessage ValidateDisk::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// ---- New: NAME[,ID]; a name with an ending picks the driver of that ending.

QString NewDisk::full() const { return QStringLiteral("NEW|N|N0"); }
QChar NewDisk::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage NewDisk::process(const QByteArray& params, DosContext& drive)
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

    return driver->newDisk(baseName, pieces.value(1));
}

// ---- Scratch: names or patterns separated by commas; the status carries the number scratched.

QString Scratch::full() const { return QStringLiteral("SCRATCH|S|S0"); }
QChar Scratch::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage Scratch::process(const QByteArray& params, DosContext& drive)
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
        if (!name.isEmpty())
            scratched += driver->deleteFiles(name);
    }
    if (scratched == 0)
        return CBM::StatusFileNotFound;
    drive.setFilesScratched(scratched);
    return CBM::StatusFilesScratched;
}

// ---- Rename: NEW=OLD, the new name first as in copy and on every Commodore drive.

QString RenameFile::full() const { return QStringLiteral("RENAME|R|R0"); }
QChar RenameFile::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage RenameFile::process(const QByteArray& params, DosContext& drive)
{
    const QStringList pieces = paramText(params).split(QLatin1Char('='));
    if (pieces.size() != 2)
        return CBM::StatusSyntaxError;
    const QString& newName = pieces.at(0);
    const QString& oldName = pieces.at(1);
    if (oldName.isEmpty() || newName.isEmpty())
        return CBM::StatusSyntaxNoFileName;
    if (isIllegalCBMName(newName))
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
    return driver->renameFile(oldName, newName);
}

// ---- Copy: NEW=SOURCE1,SOURCE2,... (the new file first).

QString CopyFiles::full() const { return QStringLiteral("COPY|C|C0"); }
QChar CopyFiles::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage CopyFiles::process(const QByteArray& params, DosContext& drive)
{
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Reached copy1"));
    const QStringList pieces = paramText(params).split(QLatin1Char('='));
    if (pieces.size() != 2)
        return CBM::StatusSyntaxError;
    const QString& destination = pieces.at(0);
    if (destination.isEmpty())
        return CBM::StatusSyntaxNoFileName;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Reached copy2:%1").arg(destination));
    if (isIllegalCBMName(destination))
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
        if (isIllegalCBMName(asCbmName))
            return CBM::StatusSyntaxError;
        if (unsafeName(source))
            return CBM::StatusSyntaxInvalidName;
    }

    if (driver->fileExists(destination))
        return CBM::StatusFileExists;
    Logging::Log(FACDOS, Logging::LevelInfo,
                 QStringLiteral("About to copy file(s): %1 to %2").arg(pieces.at(1), destination));
    return driver->copyFiles(sources, destination);
}

// ---- Position, block and buffer commands: the host has no channels or sectors to work on.

QString SetPosition::full() const { return QStringLiteral("POSITION|P"); }
QChar SetPosition::delimeter() const { return QChar(); }

CBM::IOErrorMessage SetPosition::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString BlockRead::full() const { return QStringLiteral("B-R|U1"); }
QChar BlockRead::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BlockRead::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString BlockWrite::full() const { return QStringLiteral("B-W|U2"); }
QChar BlockWrite::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BlockWrite::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// ---- Memory commands.

QString MemoryRead::full() const { return QStringLiteral("M-R"); }
QChar MemoryRead::delimeter() const { return QChar(); }

CBM::IOErrorMessage MemoryRead::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString MemoryWrite::full() const { return QStringLiteral("M-W"); }
QChar MemoryWrite::delimeter() const { return QChar(); }

CBM::IOErrorMessage MemoryWrite::process(const QByteArray& params, DosContext& drive)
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

QString BufferPointer::full() const { return QStringLiteral("BUFFER-POINTER|B-P"); }
QChar BufferPointer::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BufferPointer::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString BlockAllocate::full() const { return QStringLiteral("BLOCK-ALLOCATE|B-A"); }
QChar BlockAllocate::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BlockAllocate::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString BlockFree::full() const { return QStringLiteral("BLOCK-FREE|B-F"); }
QChar BlockFree::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BlockFree::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString BlockExecute::full() const { return QStringLiteral("BLOCK-EXECUTE|B-E"); }
QChar BlockExecute::delimeter() const { return QLatin1Char(keywordDelimiter); }

CBM::IOErrorMessage BlockExecute::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// The user jumps U3 to U7 start drive code, which the host cannot run any more than M-E.
QString MemoryExecute::full() const { return QStringLiteral("M-E|USER3|U3|USER4|U4|USER5|U5|USER6|U6|USER7|U7"); }
QChar MemoryExecute::delimeter() const { return QChar(); }

CBM::IOErrorMessage MemoryExecute::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString VC20ModeOnOff::full() const { return QStringLiteral("USERI|UI"); }
QChar VC20ModeOnOff::delimeter() const { return QChar(); }

CBM::IOErrorMessage VC20ModeOnOff::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// ---- Device address: U0> and the number, as one byte (what a drive takes) or written as decimal text.

QString DeviceAddress::full() const { return QStringLiteral("U0>"); }
QChar DeviceAddress::delimeter() const { return QChar(); }

CBM::IOErrorMessage DeviceAddress::process(const QByteArray& params, DosContext& drive)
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

// ---- Directory commands: CD navigates exactly as a load of the same name would.

QString ChangeDirectory::full() const { return QStringLiteral("CHDIR|CD"); }
QChar ChangeDirectory::delimeter() const { return QChar(); }

CBM::IOErrorMessage ChangeDirectory::process(const QByteArray& params, DosContext& drive)
{
    const QString name = paramText(params);
    // The file being saved belongs to the folder it was opened in; the board closes it first.
    if (drive.saveOpen())
        return CBM::StatusWriteFileOpen;
    Logging::Log(FACDOS, Logging::LevelInfo, QStringLiteral("Changing to directory: %1").arg(name));
    return drive.openFile(name);
}

QString MakeDirectory::full() const { return QStringLiteral("MAKEDIR|MD"); }
QChar MakeDirectory::delimeter() const { return QChar(); }

CBM::IOErrorMessage MakeDirectory::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

QString RemoveDirectory::full() const { return QStringLiteral("RMDIR|RD"); }
QChar RemoveDirectory::delimeter() const { return QChar(); }

CBM::IOErrorMessage RemoveDirectory::process(const QByteArray&, DosContext&)
{
    return CBM::StatusNotImplemented;
}

// The registry: each definition appends its object to the list, so this order is the matching order.
InitDrive initDriveCmd;
ValidateDisk validateDiskCmd;
NewDisk newDiskCmd;
Scratch scratchFileCmd;
RenameFile renameFileCmd;
CopyFiles copyFilesCmd;
SetPosition setPositionCmd;
BlockRead blockReadCmd;
BlockWrite blockWriteCmd;
MemoryRead memoryReadCmd;
MemoryWrite memoryWriteCmd;
BufferPointer bufferPointerCmd;
BlockAllocate blockAllocateCmd;
BlockFree blockFreeCmd;
BlockExecute blockExecuteCmd;
MemoryExecute memoryExecuteCmd;
VC20ModeOnOff vc20ModeOnOffCmd;
DeviceAddress deviceAddressCmd;
ChangeDirectory chDirCmd;
MakeDirectory makeDirCmd;
RemoveDirectory rmDirCmd;

} // namespace CBMDos
