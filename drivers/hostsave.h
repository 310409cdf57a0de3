// A host file written whole or not at all: a board's save, a rewritten index or image.
#pragma once

#include "cbmstatus.h"

#include <QByteArray>
#include <QString>

// The bytes go to a temporary file next to the target (through a link: next to the file the link
// points to). commit() puts it in place in one step; discard(), a new open and the destructor remove
// it, so a save that never finishes leaves the old file, or none, as it was.
//
// Where the system allows, the temporary file has no name until the commit, so that even a killed
// process leaves nothing. Elsewhere it is hidden (a leading dot: no listing shows it) and its name
// says it is ours and which process wrote it (temporaryName). A process killed during such a save
// cannot remove its file; removeLeftovers() does that when the folder is served again.
//
// A target that is a character device (a link to /dev/null, /dev/full) has no file to swap in and
// is written straight into. Anything else that is not a plain file (a folder, a pipe, a socket, a
// block device) is refused: a pipe without reader would block the program in the open.
class HostSave
{
public:
    // Whether the commit may replace a file of the target's name. A save that must create a new
    // file (its caller found no such file) refuses one that another program made meanwhile: that
    // file stays and the commit answers 63.
    enum Mode { Replace, CreateNew };

    HostSave();
    ~HostSave();

    // Starts a save to path; 0, or 26 when the host refuses (read-only folder or file, not a file),
    // 33 for a name the host cannot take, 72 when the disk is full, 61 for any other failure. An
    // earlier unfinished save is discarded first.
    CBM::IOErrorMessage open(const QString& path, Mode mode = Replace);
    bool isOpen() const { return m_fd >= 0; }

    bool putc(char c);
    bool write(const QByteArray& bytes);
    // Bytes accepted since open().
    qint64 size() const { return m_size; }

    // Puts the file in place. 0, or the status the board should see: 72 when the host disk is full,
    // 63 when a new file's name was taken meanwhile, 25 for any other failure; then nothing was put
    // in place and the temporary file is gone. With no save open: 0.
    CBM::IOErrorMessage commit();
    // Drops the save: the target is left as it was.
    void discard();

    // The target of the save last opened.
    QString fileName() const { return m_fileName; }
    // Why the last open or commit failed.
    QString errorString() const { return m_errorString; }

    // True when opening path would wait for another program (a named pipe, a socket): such a name
    // is opened neither for a load nor for a save, since the wait would stop the whole program.
    static bool waitsOnOpen(const QString& path);

    // A name for a temporary file of the process pid on this machine: ".veldrin-save.HOST.PID.RANDOM".
    static QString temporaryName(qint64 pid);
    // True for the name of a temporary file of this class (of any process).
    static bool isTemporaryName(const QString& fileName);
    // Removes from folder (not below it) the temporary files of processes of this machine that no
    // longer run; files of a running process, of another machine and of anyone else stay. Answers
    // how many were removed.
    static int removeLeftovers(const QString& folder);

    // Renames from to to, never over an existing to (then EEXIST); 0 or errno.
    static int renameNew(const QString& from, const QString& to);
    static QString errorText(int error);
    // The status for a host's failure (an errno value) to write or name a file.
    static CBM::IOErrorMessage statusOfError(int error);

    HostSave(const HostSave&) = delete;
    HostSave& operator=(const HostSave&) = delete;

private:
    CBM::IOErrorMessage failWith(int error, const QString& what);
    // Writes the pending bytes to the file; false once any write failed.
    bool writeOut();
    // Puts the finished temporary file in place; 0 or errno.
    int putInPlace();
    void closeAndRemove();

    // Bytes are collected here and written in blocks, each write checked, so that every failure is
    // seen with its cause (ENOSPC), not hidden in a buffer flush.
    static constexpr int pendingLimit = 16384;
    QByteArray m_pending;
    int m_writeError = 0;

    int m_fd = -1;
    // Written straight into (a character device): nothing to rename.
    bool m_direct = false;
    Mode m_mode = Replace;
    // Empty while the temporary file has no name.
    QByteArray m_temporaryPath;
    QByteArray m_folder;
    QByteArray m_finalPath;
    QString m_fileName;
    QString m_errorString;
    qint64 m_size = 0;
};
