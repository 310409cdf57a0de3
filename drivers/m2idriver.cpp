// The M2I index driver: reads, lists and rewrites the text index, and serves the host files it names.
#include "m2idriver.h"

#include "hostnames.h"
#include "listingline.h"
#include "logging/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QString FAC_M2I = QStringLiteral("M2I");

// The index layout: a title line, then "type:dosname:cbmname" lines.
constexpr int maxTitleLength = 16;
constexpr int maxDosNameLength = 12;
constexpr int maxCbmNameLength = 16;
constexpr int entryColumns = 3;
constexpr QChar columnSeparator(':');
const QString lineEnding = QStringLiteral("\r\n");

// Bounds on what a mount reads. A line holds at most 31 significant characters, so 256 leaves room
// for any padding; 4096 lines is far beyond what a CBM directory could show. Each line takes at most
// maxIndexLineBytes + 2 bytes with its CR LF, so an index within both caps never exceeds maxIndexBytes.
constexpr int maxIndexLines = 4096;
constexpr int maxIndexLineBytes = 256;
constexpr qint64 maxIndexBytes = qint64(maxIndexLines) * (maxIndexLineBytes + 2);


const QString strFileError = QStringLiteral("M2I FILE ERROR");
const QString strEnd = QStringLiteral("M2I END.");
const QString strPrg = QStringLiteral("PRG");
const QString strDel = QStringLiteral("DEL");
const QString strType = QStringLiteral("M2I");
const QString strIndexSuffix = QStringLiteral(".M2I");

// The CBM name the index keeps for a name from the board: at most 16 characters, and without a
// host-style ending (HELLO.PRG is listed as HELLO).
QString cbmNameFrom(const QString& trimmed, bool upperCase)
{
    QString cbmName = (upperCase ? trimmed.toUpper() : trimmed).left(maxCbmNameLength);
    const int dot = cbmName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        cbmName.truncate(dot);
    return cbmName;
}

bool hasLineBreak(const QString& name)
{
    return name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'));
}

// A name the index cannot hold: a ':' would add a column and a line break a line, so the rewritten
// index would no longer mount.
bool breaksIndexLine(const QString& name)
{
    return name.contains(columnSeparator) || hasLineBreak(name);
}

QString typeText(int fileType)
{
    return fileType == M2I::FileEntry::TypeDel ? strDel : strPrg;
}

QChar typeLetter(int fileType)
{
    switch (fileType) {
    case M2I::FileEntry::TypePrg:
        return QLatin1Char('P');
    case M2I::FileEntry::TypeDel:
        return QLatin1Char('D');
    default:
        return QLatin1Char('-');
    }
}
} // namespace

M2I::M2I() = default;

M2I::~M2I() = default;

QStringList M2I::extension() const
{
    static const QStringList endings = {QStringLiteral("M2I")};
    return endings;
}

bool M2I::mountHostImage(const QString& hostPath)
{
    unmountHostImage();
    const QFileInfo info(hostPath);
    m_indexFile.setFileName(info.absoluteFilePath());
    m_indexFolder = info.absolutePath();
    if (!m_indexFile.open(QIODevice::ReadOnly))
        return false;
    const bool parsed = parseIndex(hostPath);
    m_indexFile.close();
    if (!parsed) {
        m_status = 0;
        return false;
    }
    m_openedEntry = FileEntry();
    m_openedEntry.cbmName = info.fileName();
    m_status = IMAGE_OK;
    return true;
}

// Reads the open index file into the title and entries; logs the first malformed line and answers
// false there. Entries read before that line stay in the list.
bool M2I::parseIndex(const QString& hostPath)
{
    const QByteArray data = m_indexFile.read(maxIndexBytes + 1);
    if (m_indexFile.error() != QFileDevice::NoError)
        return false;

    auto fail = [&hostPath](int lineNo, const QString& reason) {
        Logging::Log(FAC_M2I, Logging::LevelError,
                     QStringLiteral("Parsing file %1 at line %2 failed, ").arg(QFileInfo(hostPath).fileName(), QString::number(lineNo)) + reason);
        return false;
    };

    int at = 0;
    // A byte-order mark in front of the title is not part of it.
    if (data.startsWith("\xEF\xBB\xBF"))
        at = 3;
    // A line within the length cap takes at most maxIndexLineBytes + 2 bytes, so data cut at
    // maxIndexBytes + 1 always meets the line cap before its end: nothing beyond the read is needed.
    for (int lineNo = 1; at < data.size(); ++lineNo) {
        if (lineNo > maxIndexLines)
            return fail(lineNo, QStringLiteral("too many lines."));
        int end = at;
        while (end < data.size() && data.at(end) != '\n' && data.at(end) != '\r')
            ++end;
        if (end - at > maxIndexLineBytes)
            return fail(lineNo, QStringLiteral("line too long."));
        // Index lines as the writer made them are UTF-8; a line that is not valid UTF-8 is taken byte for
        // byte, so that a host name written in an 8-bit encoding still finds its file.
        const QString line = CBM::fromUtf8OrLatin1(data.mid(at, end - at)).trimmed();
        // CR LF, LF and a lone CR all end a line.
        at = end;
        if (at < data.size() && data.at(at) == '\r') {
            ++at;
            if (at < data.size() && data.at(at) == '\n')
                ++at;
        } else if (at < data.size()) {
            ++at;
        }

        if (lineNo == 1) {
            if (line.size() > maxTitleLength)
                return fail(lineNo, QStringLiteral("disk title too long."));
            m_diskTitle = line;
            continue;
        }

        const QStringList columns = line.split(columnSeparator);
        if (columns.size() != entryColumns)
            return fail(lineNo, QStringLiteral("more than 3 columns."));
        const QString& type = columns.at(0);
        if (type.size() != 1)
            return fail(lineNo, QStringLiteral("file type not of single character."));
        FileEntry entry;
        const QChar letter = type.at(0).toUpper();
        if (letter == QLatin1Char('-'))
            entry.fileType = FileEntry::TypeDeleted;
        else if (letter == QLatin1Char('D'))
            entry.fileType = FileEntry::TypeDel;
        else if (letter == QLatin1Char('P'))
            entry.fileType = FileEntry::TypePrg;
        else
            return fail(lineNo, QStringLiteral("illegal file type: '%1'").arg(type));
        if (columns.at(1).size() > maxDosNameLength)
            return fail(lineNo, QStringLiteral("'%1' not DOS 8.3 length (max 12 chars)").arg(columns.at(1)));
        if (columns.at(2).size() > maxCbmNameLength)
            return fail(lineNo, QStringLiteral("'%1' not CBM length (max 16 chars)").arg(columns.at(2)));
        entry.dosName = columns.at(1);
        entry.cbmName = columns.at(2);
        m_entries.append(entry);
    }
    return true;
}

void M2I::unmountHostImage()
{
    m_entries.clear();
    if (m_indexFile.isOpen())
        m_indexFile.close();
    // Forgetting the image also ends a load still running in it, and drops a save the board
    // never closed: that one must not appear in the folder or the index.
    if (m_hostFile.isOpen())
        m_hostFile.close();
    m_save.discard();
    m_openedEntry = FileEntry();
    m_status = 0;
}

bool M2I::supportsListing() const
{
    return true;
}

bool M2I::sendListing(ISendLine& out)
{
    if (!(m_status & IMAGE_OK)) {
        out.send(0, strFileError);
        return false;
    }
    out.send(0, ListingLine::header(m_diskTitle, strType));
    for (const FileEntry& entry : qAsConst(m_entries)) {
        if (entry.fileType != FileEntry::TypePrg && entry.fileType != FileEntry::TypeDel)
            continue;
        ListingLine::Entry line;
        line.name = entry.cbmName;
        line.type = typeText(entry.fileType);
        const QString path = hostPathOf(entry.dosName);
        line.blocks = ListingLine::blocksOf(path.isEmpty() ? 0 : QFileInfo(path).size());
        out.send(static_cast<short>(line.blocks), ListingLine::file(line));
    }
    out.send(0, strEnd);
    return true;
}

bool M2I::findEntry(const QString& name, FileEntry& entry, bool wildcard) const
{
    return lookUp(name, entry, wildcard, false);
}

// Like findEntry, but only program entries take part: a DEL or deleted line, which cannot be loaded,
// renamed or scratched, does not hide a program of the same name further down.
bool M2I::findProgram(const QString& name, FileEntry& entry, bool wildcard) const
{
    return lookUp(name, entry, wildcard, true);
}

bool M2I::lookUp(const QString& name, FileEntry& entry, bool wildcard, bool programsOnly) const
{
    const QString wanted = name.trimmed();
    QRegularExpression pattern;
    if (wildcard) {
        pattern.setPattern(QRegularExpression::wildcardToRegularExpression(wanted));
        pattern.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    }
    for (const FileEntry& candidate : m_entries) {
        if (programsOnly && candidate.fileType != FileEntry::TypePrg)
            continue;
        // A pattern matches the whole trimmed name; a plain name is compared as the index holds it.
        const bool fits = wildcard ? pattern.match(candidate.cbmName.trimmed()).hasMatch()
                                   : candidate.cbmName.compare(wanted, Qt::CaseInsensitive) == 0;
        if (fits) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

QString M2I::generateFile() const
{
    QString text = m_diskTitle + lineEnding;
    for (const FileEntry& entry : m_entries) {
        text += typeLetter(entry.fileType);
        text += columnSeparator;
        text += entry.dosName.leftJustified(maxDosNameLength, QLatin1Char(' '));
        text += columnSeparator;
        text += entry.cbmName.leftJustified(maxCbmNameLength, QLatin1Char(' '));
        text += lineEnding;
    }
    return text;
}

// Every change of the index goes through here: the whole file is written again from memory, beside
// the old one, which it replaces only once complete; a full disk leaves the old index, not half of one.
CBM::IOErrorMessage M2I::writeIndex()
{
    HostSave index;
    const CBM::IOErrorMessage opened = index.open(m_indexFile.fileName());
    if (opened != CBM::StatusOk) {
        m_indexError = index.errorString();
        return opened;
    }
    index.write(generateFile().toUtf8());
    const CBM::IOErrorMessage committed = index.commit();
    m_indexError = index.errorString();
    return committed;
}

// The host file of an entry, in the index folder; empty when the name would leave that folder
// (a separator, "." or "..") or names nothing, so such an entry never reaches a host file.
QString M2I::hostPathOf(const QString& dosName) const
{
    const QString name = dosName.trimmed();
    if (name.isEmpty() || CBM::isUnsafeHostName(name))
        return QString();
    return QDir(m_indexFolder).filePath(name);
}

bool M2I::fopen(const QString& name)
{
    // A host file the board did not close is closed before the next one opens; a save it did not
    // close is dropped.
    if (m_hostFile.isOpen())
        m_hostFile.close();
    m_save.discard();
    m_status = static_cast<unsigned char>(m_status & ~FILE_OPEN);

    FileEntry entry;
    if (!findProgram(name, entry, true))
        return false;
    const QString path = hostPathOf(entry.dosName);
    if (path.isEmpty())
        return false;
    m_hostFile.setFileName(path);
    if (!HostSave::waitsOnOpen(path) && m_hostFile.open(QIODevice::ReadOnly)) {
        m_status |= FILE_OPEN;
        m_openedEntry = entry;
        m_readSize = m_hostFile.size();
        m_readFailed = false;
    }
    return (m_status & FILE_OPEN) != 0;
}

CBM::IOErrorMessage M2I::fopenWrite(const QString& name, bool replace, unsigned char)
{
    // An earlier save the board did not close is dropped, not put in place.
    m_save.discard();
    if (m_hostFile.isOpen())
        m_hostFile.close();
    m_status = static_cast<unsigned char>(m_status & ~FILE_OPEN);

    // The board chooses the host file's name here, so it must stay a plain name in the index folder
    // and fit on one index line.
    const QString trimmed = name.trimmed();
    FileEntry entry;
    entry.fileType = FileEntry::TypePrg;
    entry.dosName = trimmed.left(maxDosNameLength);
    entry.cbmName = cbmNameFrom(trimmed, true);
    QString path = hostPathOf(entry.dosName);
    if (CBM::isUnsafeHostName(trimmed) || breaksIndexLine(trimmed) || path.isEmpty())
        return CBM::StatusSyntaxInvalidName;

    // A name is taken when an entry carries it as given or as it would be listed.
    FileEntry existing;
    const bool nameTaken = findEntry(trimmed, existing, false) || findEntry(entry.cbmName, existing, false);
    // "@" over a listed program file writes into that entry's host file rather than adding a second
    // line of the same name that a later LOAD would never reach.
    const bool reuse = replace
                       && (findProgram(trimmed, existing, false) || findProgram(entry.cbmName, existing, false))
                       && !hostPathOf(existing.dosName).isEmpty();
    if (reuse) {
        entry = existing;
        path = hostPathOf(existing.dosName);
    } else if (!replace && (QFileInfo::exists(path) || nameTaken)) {
        return CBM::StatusFileExists;
    }
    // The index itself is not a file the CBM may overwrite.
    if (QFileInfo(path).absoluteFilePath() == m_indexFile.fileName())
        return CBM::StatusSyntaxInvalidName;

    // The index is rewritten when the save is closed; one that cannot be written refuses the save
    // now, before the board sends its bytes.
    const QFileInfo index(m_indexFile.fileName());
    if (!index.isFile() || !index.isWritable())
        return CBM::StatusFileNotOpen;

    const QFileInfo target(path);
    // Without '@' the save makes a new file: one that another program puts there meanwhile stays.
    const CBM::IOErrorMessage opened = m_save.open(path, replace ? HostSave::Replace : HostSave::CreateNew);
    if (opened != CBM::StatusOk)
        return opened;
    m_status |= FILE_OPEN;
    m_saveEntry = entry;
    m_saveAddsEntry = !reuse;
    m_saveCreatesFile = !target.exists() && !target.isSymLink();
    m_openedEntry = entry;
    return CBM::StatusOk;
}

CBM::IOErrorMessage M2I::commitWrite()
{
    if (!m_save.isOpen())
        return CBM::StatusOk;
    m_status = static_cast<unsigned char>(m_status & ~FILE_OPEN);
    const QString path = m_save.fileName();
    CBM::IOErrorMessage committed = m_save.commit();
    QString reason = m_save.errorString();
    if (committed == CBM::StatusOk && m_saveAddsEntry) {
        m_entries.append(m_saveEntry);
        committed = writeIndex();
        if (committed != CBM::StatusOk) {
            // The index does not list the file, so the file goes again when the save made it.
            m_entries.removeLast();
            if (m_saveCreatesFile)
                QFile::remove(path);
            reason = QStringLiteral("the index could not be rewritten: ") + m_indexError;
        }
    } else if (committed == CBM::StatusOk && writeIndex() != CBM::StatusOk) {
        // The entry was listed already: the save is complete, only the index keeps its old layout.
        Logging::Log(FAC_M2I, Logging::LevelWarning,
                     QStringLiteral("Saved %1, but the index could not be rewritten: %2").arg(path, m_indexError));
    }
    if (committed != CBM::StatusOk)
        Logging::Log(FAC_M2I, Logging::LevelError, QStringLiteral("Saving %1 failed: %2").arg(path, reason));
    return committed;
}

bool M2I::cancelWrite()
{
    if (m_save.isOpen()) {
        m_save.discard();
        m_status = static_cast<unsigned char>(m_status & ~FILE_OPEN);
    }
    return true;
}

QString M2I::openedFileName() const
{
    return m_openedEntry.cbmName.trimmed();
}

unsigned short M2I::openedFileSize() const
{
    if (m_save.isOpen())
        return static_cast<unsigned short>(m_save.size());
    if (!(m_status & FILE_OPEN) || !m_hostFile.isOpen())
        return 0;
    return static_cast<unsigned short>(m_hostFile.size());
}

bool M2I::fileExists(const QString& name)
{
    FileEntry entry;
    if (!findEntry(name, entry, false))
        return false;
    const QString path = hostPathOf(entry.dosName);
    return !path.isEmpty() && QFileInfo::exists(path);
}

WriteResult M2I::renameFile(const QString& oldName, const QString& newName)
{
    const QString trimmed = newName.trimmed();
    const QString newDosName = trimmed.left(maxDosNameLength);
    const QString newPath = hostPathOf(newDosName);
    if (CBM::isUnsafeHostName(trimmed) || breaksIndexLine(trimmed) || newPath.isEmpty())
        return WriteResult::refused(CBM::StatusSyntaxInvalidName);

    FileEntry entry;
    if (!findProgram(oldName, entry, false))
        return WriteResult::refused(CBM::StatusFileNotFound);
    const int index = m_entries.indexOf(entry);
    const QString oldPath = hostPathOf(entry.dosName);
    if (index < 0 || oldPath.isEmpty())
        return WriteResult::refused(CBM::StatusFileNotFound);
    auto failed = [&](CBM::IOErrorMessage status, const QString& cause) {
        Logging::Log(FAC_M2I, Logging::LevelError, QStringLiteral("Renaming %1 to %2 failed: %3").arg(oldName, trimmed, cause));
        return WriteResult::failure(status, cause);
    };
    // A new name that keeps the host name changes only the CBM name. Never over a file of the new
    // name, even one another program made since the command was checked.
    const bool moved = oldPath != newPath;
    if (moved) {
        const int error = HostSave::renameNew(oldPath, newPath);
        if (error != 0)
            return failed(HostSave::statusOfError(error), HostSave::errorText(error));
    }

    // The entry changes only once its host file carries the new name.
    m_entries[index].dosName = newDosName;
    m_entries[index].cbmName = cbmNameFrom(trimmed, false);
    const CBM::IOErrorMessage written = writeIndex();
    if (written == CBM::StatusOk)
        return {};
    // The index on the host still lists the old name: the file takes it back, so that both agree.
    m_entries[index] = entry;
    if (moved)
        HostSave::renameNew(newPath, oldPath);
    return failed(written, QStringLiteral("the index could not be rewritten: ") + m_indexError);
}

bool M2I::deleteFile(const QString& name)
{
    return scratchOne(name).files > 0;
}

WriteResult M2I::deleteFiles(const QString& pattern)
{
    // One match per pass; bounded by the entries an index can list, so a pattern never runs away.
    constexpr int maxRemovals = 1000;
    const int most = HostNames::hasWildcards(pattern) ? maxRemovals : 1;
    WriteResult result;
    while (result.files < most) {
        const WriteResult one = scratchOne(pattern);
        if (one.failed()) {
            result.status = one.status;
            result.cause = one.cause;
            Logging::Log(FAC_M2I, Logging::LevelError, QStringLiteral("Scratching %1 failed: %2").arg(pattern, one.cause));
            break;
        }
        if (one.files == 0)
            break;
        ++result.files;
    }
    return result;
}

WriteResult M2I::scratchOne(const QString& name)
{
    FileEntry entry;
    if (!findProgram(name, entry, true))
        return {};
    // An entry naming a file outside the index folder loses its line; that file is not touched.
    const QString path = hostPathOf(entry.dosName);
    QFile file(path);
    if (!path.isEmpty() && !file.remove() && file.exists()) {
        const bool folderWritable = QFileInfo(QFileInfo(path).absolutePath()).isWritable();
        return WriteResult::failure(folderWritable ? CBM::StatusWriteVerify : CBM::StatusWriteProtectOn,
                                    path + QStringLiteral(": ") + file.errorString());
    }
    if (!m_entries.removeOne(entry))
        return WriteResult::failure(CBM::StatusWriteVerify, QStringLiteral("the entry went from the index meanwhile"));
    const CBM::IOErrorMessage written = writeIndex();
    if (written != CBM::StatusOk)
        return WriteResult::failure(written, QStringLiteral("the index could not be rewritten: ") + m_indexError);
    return {CBM::StatusOk, 1, QString()};
}

char M2I::getc()
{
    if (!(m_status & FILE_OPEN) || isEOF())
        return 0;
    char c = 0;
    if (!m_hostFile.getChar(&c)) {
        m_readFailed = true;
        return 0;
    }
    return c;
}

bool M2I::isEOF() const
{
    if (!(m_status & FILE_OPEN) || !m_hostFile.isOpen())
        return true;
    // The size at open bounds the read and a failed read ends it: a file that shrinks or grows on
    // disk meanwhile never keeps the board reading.
    return m_readFailed || m_hostFile.pos() >= m_readSize;
}

bool M2I::readEndedEarly() const
{
    return m_readFailed;
}

bool M2I::putc(char c)
{
    return m_save.putc(c);
}

bool M2I::close()
{
    commitWrite();
    m_status = static_cast<unsigned char>(m_status & ~FILE_OPEN);
    m_hostFile.close();
    return true;
}

WriteResult M2I::newDisk(const QString& name, const QString&)
{
    // The new index is a host file the board names: it stays in the current folder.
    if (CBM::isUnsafeHostName(name) || hasLineBreak(name))
        return WriteResult::refused(CBM::StatusSyntaxInvalidName);

    const QString previous = m_indexFile.fileName();
    unmountHostImage();
    const QString newPath = inHostFolder(name + strIndexSuffix);
    if (newPath.isEmpty())
        return WriteResult::failure(CBM::StatusDriveNotReady, QStringLiteral("no host folder is served"));
    m_diskTitle = name.toUpper().left(maxTitleLength);
    m_indexFile.setFileName(QFileInfo(newPath).absoluteFilePath());
    // A full disk is 72, a folder that refuses the file 26: the board is told which.
    const CBM::IOErrorMessage written = writeIndex();
    if (written != CBM::StatusOk)
        return WriteResult::failure(written, QStringLiteral("the index could not be written: ") + m_indexError);
    if (m_indexFile.fileName().compare(previous, Qt::CaseInsensitive) == 0 && !mountHostImage(newPath))
        return WriteResult::failure(CBM::StatusDriveNotReady, QStringLiteral("the new index could not be read back"));
    return {};
}
