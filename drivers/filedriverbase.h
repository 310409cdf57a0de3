// The contract every medium (host folder, disk, tape, index, x00 file) fulfils for the request layer.
#pragma once

#include "cbmstatus.h"
#include "diskformat.h"
#include "relativefile.h"

#include <QString>
#include <QStringList>

// Receives a listing one line at a time: lineNo is what a Commodore listing shows in front of the text
// (a size, or 0 for headers), text the rest of the line.
class ISendLine
{
public:
    virtual void send(short lineNo, const QString& text) = 0;
};

// What a change of a medium came to: the status the board reads (0 when it was made), the files it
// removed, and for a failure the reason, for the log.
struct WriteResult {
    CBM::IOErrorMessage status = CBM::StatusOk;
    int files = 0;
    QString cause;

    bool failed() const { return status != CBM::StatusOk; }
    static WriteResult failure(CBM::IOErrorMessage status, const QString& cause) { return {status, 0, cause}; }
    // A refusal whose status says it all (a syntax error, a name that is taken): its text is the cause.
    static WriteResult refused(CBM::IOErrorMessage status) { return {status, 0, CBM::statusText(status)}; }
};

// What a command on one block of a disk came to: the status and the track and sector its text names
// (65 names the next free block, 66 the block asked for).
struct BlockResult {
    CBM::IOErrorMessage status = CBM::StatusOk;
    int track = 0;
    int sector = 0;

    bool failed() const { return status != CBM::StatusOk; }
};

class FileDriverBase
{
public:
    // Bits of the status byte.
    enum StatusBits : unsigned char {
        IMAGE_OK = 1,
        FILE_OPEN = 2,
        FILE_EOF = 4,
        DIR_OPEN = 8,
        DIR_EOF = 16,
    };

    FileDriverBase();
    virtual ~FileDriverBase();

    virtual QStringList extension() const = 0;
    virtual QString extFriendly() const;

    virtual bool mountHostImage(const QString& hostPath) = 0;
    virtual void unmountHostImage() = 0;

    virtual bool supportsListing() const;
    virtual bool sendListing(ISendLine& out);
    virtual bool supportsMediaInfo() const;
    virtual bool sendMediaInfo(ISendLine& out);

    virtual CBM::IOErrorMessage cmdChannel(const QString& command);

    virtual bool fopen(const QString& name);
    // Opens a new file of that type (DiskLayout::type…) for writing; media that keep no types make it as
    // they make every file.
    virtual CBM::IOErrorMessage fopenWrite(const QString& name, bool replace, unsigned char type = DiskLayout::typePrg);
    // The type of the file fopen opened (DiskLayout::type…), or -1 when the medium does not say: a file of
    // the host folder without a typed ending is read as whatever type the board asks for.
    virtual int openedFileType() const;
    virtual QString openedFileName() const = 0;
    virtual unsigned short openedFileSize() const = 0;

    virtual bool fileExists(const QString& name);
    // Rename and copy answer 0, or why not with the cause (26 write protected, 33 a name the host
    // cannot take, 62 no such file, 63 the new name taken, 72 no room, 25 any other failure).
    virtual WriteResult renameFile(const QString& oldName, const QString& newName);
    virtual WriteResult copyFiles(const QStringList& sources, const QString& destination);
    // Removes every file a name or a pattern ('*', '?') means: the number removed, or why the medium
    // refused (26 write protected, 72 no room for the changed medium, 25 any other failure of the
    // host). Nothing matched is 0 files and status 0: the caller answers 62.
    virtual WriteResult deleteFiles(const QString& pattern);

    virtual char getc() = 0;
    virtual bool isEOF() const = 0;
    // The bytes of one read chunk, into data: getc() byte by byte until isEOF() answers true or maxBytes
    // (at least 1) have come, and at least one byte even at the end. Answers the count; atEnd is the last
    // isEOF(). Bytes a driver hands over through copyBytesBeforeEnd() go in one copy.
    int readBytes(char* data, int maxBytes, bool& atEnd);
    // True when the read of the open file ended before the size given at its open: the host file
    // shrank meanwhile. The bytes that came before the end are the file's; the rest never arrived.
    virtual bool readEndedEarly() const;
    // The drive status the open file leaves once its last byte is out: 0, or why it ends where it
    // does although its medium promised more (a broken block chain: 66; a file cut by the end of
    // its image: 23). After an fopen that failed: why the entry the name matched could not be
    // opened, 0 when none matched.
    virtual CBM::IOErrorMessage fileStatus() const;
    virtual bool putc(char c);
    // Closes the open file; false tells the request layer to drop back to the host-folder driver.
    virtual bool close() = 0;

    virtual unsigned char status() const;
    virtual bool setCurrentDirectory(const QString& dir);
    // Formats the medium, or makes a new one in the host folder: 0, or why not with the cause.
    virtual WriteResult newDisk(const QString& name, const QString& id);
    // Why the medium takes no write now (26: writing is not allowed, 71: a disk that disagrees with
    // itself), or 0: the write-type operations then answer for themselves.
    virtual CBM::IOErrorMessage writeRefusal() const;

    // A file opened by fopenWrite reaches the host only when the board closes it; until then the
    // old file, or none, stays as it was.
    // Puts the file being written in place (close() does this too); 0 when it arrived or nothing
    // was being written, else the status the board should read (72 disk full, 25 other failures).
    virtual CBM::IOErrorMessage commitWrite();
    // Drops the file being written without putting it in place: the board never closed it.
    // Like close(), false tells the request layer to drop back to the host-folder driver.
    virtual bool cancelWrite();

    // Direct access to the blocks of a disk (U1, U2, B-A, B-F), 256 bytes each. A medium without blocks
    // answers as a drive without a disk: 74, and nothing changes.
    virtual BlockResult readBlock(int track, int sector, unsigned char* block);
    virtual BlockResult writeBlock(int track, int sector, const unsigned char* block);
    // Takes the block in the BAM: 65 with the next free block after it when it is in use already.
    virtual BlockResult allocateBlock(int track, int sector);
    // Gives the block back in the BAM; a block already free stays free and answers 0.
    virtual BlockResult freeBlock(int track, int sector);

    // Relative files. Opens the file name or pattern means into file; with a record length (1 to 254) a
    // file that does not exist is made with it, holding the empty records of one block as a drive makes it.
    // 62 when none exists (and none is made), 64 when the name means a file of another type, 50 when a
    // record length is given that differs from the file's. A medium without relative files answers 62.
    virtual CBM::IOErrorMessage openRelative(const QString& name, int recordLength, RelativeFile& file);
    // Puts the file's records on the medium after a write (nothing when they did not change): 0, or why
    // not (26, 72, 52), the medium as it was and the file's records as the medium still holds them.
    virtual CBM::IOErrorMessage storeRelative(RelativeFile& file);

    // True when the name ends, ignoring case, with one of the driver's non-empty endings.
    bool supportsType(const QString& name) const;

    // The host folder the board is in (an absolute path), set by the request layer: where a new
    // image the board names (N:NAME.D64) is made. Empty until set; nothing is made then.
    void setHostFolder(const QString& folder) { m_hostFolder = folder; }
    const QString& hostFolder() const { return m_hostFolder; }

    FileDriverBase(const FileDriverBase&) = delete;
    FileDriverBase& operator=(const FileDriverBase&) = delete;

protected:
    // For readBytes(): copies up to maxBytes (at least 1) of the bytes the driver holds in a block that are
    // neither the file's last nor the step to its next block, so that isEOF() stays false after every one
    // of them; answers how many, 0 when the next byte has to come through getc().
    virtual int copyBytesBeforeEnd(char* data, int maxBytes);

    // Removes floor(log10(lineNo)) leading characters so that names stay in one column
    // whatever the number of digits in front of them.
    static QString alignToLineNumber(const QString& text, unsigned short lineNo);

    // The host path of a new file named in the host folder; empty without a host folder.
    QString inHostFolder(const QString& fileName) const;

    unsigned char m_status;

private:
    QString m_hostFolder;
};
