// The drive's DOS status codes, their texts, and the text conversions used at the board's wire.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace CBM {

// The numeric value of each member is the drive's own two-digit status number. The board may ask for the text
// of any signed byte, so the type holds every int, not only the members' range.
enum IOErrorMessage : int {
    StatusOk = 0,
    StatusFilesScratched = 1,
    StatusReadHeaderNotFound = 20,
    StatusReadNoSync = 21,
    StatusReadNoData = 22,
    StatusReadDataChecksum = 23,
    StatusReadByteDecoding = 24,
    StatusWriteVerify = 25,
    StatusWriteProtectOn = 26,
    StatusReadHeaderChecksum = 27,
    StatusWriteLongData = 28,
    StatusDiskIdMismatch = 29,
    StatusSyntaxError = 30,
    StatusSyntaxInvalidCommand = 31,
    StatusSyntaxLongLine = 32,
    StatusSyntaxInvalidName = 33,
    StatusSyntaxNoFileName = 34,
    StatusSyntaxUnknownCommand = 39,
    StatusRecordNotPresent = 50,
    StatusOverflowInRecord = 51,
    StatusFileTooLarge = 52,
    StatusWriteFileOpen = 60,
    StatusFileNotOpen = 61,
    StatusFileNotFound = 62,
    StatusFileExists = 63,
    StatusFileTypeMismatch = 64,
    StatusNoBlock = 65,
    StatusIllegalTrackSector = 66,
    StatusIllegalSystemTrackSector = 67,
    StatusNoChannel = 70,
    StatusDirectoryError = 71,
    StatusDiskFull = 72,
    StatusDosVersion = 73,
    StatusDriveNotReady = 74,
    StatusSerialError = 97,
    StatusNotImplemented = 98,
};

// The 36 status texts in code order; each starts with its code, which is what links code and text.
extern const QStringList s_IOErrorMessages;
extern const QString s_unknownMessage;
extern const QString s_errorEnding;

// The status text of a code, without the track/sector ending; "99,UNKNOWN ERROR" for codes without one.
QString statusText(int code);

// Maps the error of a host file that failed to open for writing to the DOS status the board should see:
// 26 when the host refuses access (a read-only folder looks like a write-protected disk), 61 otherwise.
IOErrorMessage fromFileError(QFileDevice::FileError error);

// Text of an outside source: UTF-8 when the bytes are valid UTF-8, otherwise byte for byte as Latin-1. Every
// character is kept, a leading U+FEFF too (it is part of the text, not a byte-order mark).
QString fromUtf8OrLatin1(const QByteArray& bytes);

// Names from the board: the bytes up to the first NUL as fromUtf8OrLatin1 reads them, so a name copied from
// a listing of PETSCII bytes finds its entry again.
QString fromWire(const QByteArray& bytes);

// Texts for the board: one byte per character (Latin-1); a character above 255 becomes '?'.
QByteArray toWire(const QString& text);

// True when a name given by the board for a host file would reach outside the current folder:
// it holds a path separator, or is "." or "..". Such names are refused with 33.
bool isUnsafeHostName(const QString& name);

// Removes a drive prefix written the Commodore way ("0:NAME", ":NAME") from a file name.
QString stripDrivePrefix(const QString& name);

} // namespace CBM
