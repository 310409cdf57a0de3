// The answers of the driver contract for operations a medium does not offer.
#include "filedriverbase.h"

// Gives each optional operation of a medium a fallback, so that a driver overrides just what it
// supports. Queries fall back to false, -1 or status 0, and most changes are refused with a
// status. The one read algorithm here is readBytes(), which draws on the driver's
// copyBytesBeforeEnd(), getc() and isEOF(). The status byte starts at 0, and nothing here changes
// it afterwards.
FileDriverBase::FileDriverBase()
    : m_status(0)
{
}

FileDriverBase::~FileDriverBase() = default;

QString FileDriverBase::extFriendly() const
{
    return extension().join(QLatin1Char('|'));
}

bool FileDriverBase::supportsListing() const
{
    return false;
}

bool FileDriverBase::sendListing(ISendLine&)
{
    return false;
}

bool FileDriverBase::supportsMediaInfo() const
{
    return false;
}

bool FileDriverBase::sendMediaInfo(ISendLine&)
{
    return false;
}

CBM::IOErrorMessage FileDriverBase::cmdChannel(const QString&)
{
    return CBM::StatusWriteProtectOn;
}

bool FileDriverBase::fopen(const QString&)
{
    return false;
}

int FileDriverBase::openedFileType() const
{
    return -1;
}

CBM::IOErrorMessage FileDriverBase::fopenWrite(const QString&, bool, unsigned char)
{
    return CBM::StatusNotImplemented;
}

// Alternates between bulk copies and single bytes. With maxBytes 10 and a driver that copies 7 and
// then 0, the eighth byte comes through getc(), which may step to the next block, and the loop
// then tries a copy for the last 2.
int FileDriverBase::readBytes(char* data, int maxBytes, bool& atEnd)
{
    int count = 0;
    do {
        const int copied = copyBytesBeforeEnd(data + count, maxBytes - count);
        if (copied > 0) {
            count += copied;
            // Set before the continue, which jumps to the loop's condition: that reads atEnd, and
            // the caller need not have initialised it.
            atEnd = false;
            continue;
        }
        data[count++] = getc();
        atEnd = isEOF();
    } while (count < maxBytes && !atEnd);
    return count;
}

int FileDriverBase::copyBytesBeforeEnd(char*, int)
{
    // With 0, readBytes() takes every byte through getc() and asks isEOF() after each.
    return 0;
}

bool FileDriverBase::fileExists(const QString&)
{
    return false;
}

WriteResult FileDriverBase::renameFile(const QString&, const QString&)
{
    return WriteResult::refused(CBM::StatusNotImplemented);
}

WriteResult FileDriverBase::copyFiles(const QStringList&, const QString&)
{
    return WriteResult::refused(CBM::StatusNotImplemented);
}

WriteResult FileDriverBase::deleteFiles(const QString&)
{
    return {};
}

bool FileDriverBase::putc(char)
{
    return true;
}

unsigned char FileDriverBase::status() const
{
    return m_status;
}

bool FileDriverBase::setCurrentDirectory(const QString&)
{
    return false;
}

WriteResult FileDriverBase::newDisk(const QString&, const QString&)
{
    return WriteResult::refused(CBM::StatusNotImplemented);
}

CBM::IOErrorMessage FileDriverBase::commitWrite()
{
    return CBM::StatusOk;
}

bool FileDriverBase::cancelWrite()
{
    return true;
}

bool FileDriverBase::readEndedEarly() const
{
    return false;
}

CBM::IOErrorMessage FileDriverBase::writeRefusal() const
{
    return CBM::StatusOk;
}

CBM::IOErrorMessage FileDriverBase::fileStatus() const
{
    return CBM::StatusOk;
}

BlockResult FileDriverBase::readBlock(int, int, unsigned char*)
{
    return {CBM::StatusDriveNotReady, 0, 0};
}

BlockResult FileDriverBase::writeBlock(int, int, const unsigned char*)
{
    return {CBM::StatusDriveNotReady, 0, 0};
}

BlockResult FileDriverBase::allocateBlock(int, int)
{
    return {CBM::StatusDriveNotReady, 0, 0};
}

BlockResult FileDriverBase::freeBlock(int, int)
{
    return {CBM::StatusDriveNotReady, 0, 0};
}

CBM::IOErrorMessage FileDriverBase::openRelative(const QString&, int, RelativeFile&)
{
    return CBM::StatusFileNotFound;
}

CBM::IOErrorMessage FileDriverBase::storeRelative(RelativeFile& file)
{
    // A file that was only read closes without an error; changed records are refused, as there is
    // nowhere to put them.
    return file.isChanged() ? CBM::StatusWriteProtectOn : CBM::StatusOk;
}

bool FileDriverBase::supportsType(const QString& name) const
{
    const QStringList endings = extension();
    for (const QString& ending : endings) {
        // An empty ending has to be skipped, because endsWith() is true of it for every name.
        if (!ending.isEmpty() && name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString FileDriverBase::alignToLineNumber(const QString& text, unsigned short lineNo)
{
    int extraDigits = 0;
    // Counts the digits after the first: 1234 gives 3, and 0 to 9 give 0. Text shorter than that
    // comes back empty.
    for (unsigned int n = lineNo; n >= 10; n /= 10)
        ++extraDigits;
    return text.mid(extraDigits);
}

QString FileDriverBase::inHostFolder(const QString& fileName) const
{
    // Without this test an unset folder would give "/NAME", a path in the host's root.
    return m_hostFolder.isEmpty() ? QString() : m_hostFolder + QLatin1Char('/') + fileName;
}
