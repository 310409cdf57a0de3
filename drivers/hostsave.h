// A host file written whole or not at all: a board's save, a rewritten index.
#pragma once

#include "cbmstatus.h"

#include <QFileDevice>
#include <QString>

#include <memory>

// The bytes go to a temporary file next to the target (through a link: next to the file the link
// points to; where the system allows, that file has no name at all until the commit). commit()
// renames it over the target in one step; discard(), a new open and the destructor remove it, so a
// save that never finishes leaves the old file, or none, as it was.
//
// A target that is a character device (a link to /dev/null, /dev/full) has no file to swap in and
// is written straight into. Anything else that is not a plain file (a folder, a pipe, a socket, a
// block device) is refused: a pipe without reader would block the program in the open.
class HostSave
{
public:
    HostSave();
    ~HostSave();

    // Starts a save to path; 0, or 26 when the host refuses (read-only folder or file, not a file),
    // 33 for a name longer than the host takes, 61 for any other failure. An earlier unfinished
    // save is discarded first.
    CBM::IOErrorMessage open(const QString& path);
    bool isOpen() const { return m_file != nullptr; }

    bool putc(char c);
    bool write(const QByteArray& bytes);
    // Bytes accepted since open().
    qint64 size() const { return m_size; }

    // Puts the file in place. 0, or the status the board should see: 72 when the host disk is full,
    // 25 for any other write failure; then nothing was renamed and the temporary file is gone.
    // With no save open: 0.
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

    HostSave(const HostSave&) = delete;
    HostSave& operator=(const HostSave&) = delete;

private:
    CBM::IOErrorMessage fail(const QFileDevice& file);
    // Writes the pending bytes to the file; false once any write failed.
    bool writeOut();

    // Bytes are collected here and written in blocks: the file itself is unbuffered, so that every
    // failure is seen by writeOut with its cause, not hidden in a buffer flush.
    static constexpr int pendingLimit = 16384;
    QByteArray m_pending;
    bool m_failed = false;

    std::unique_ptr<QFileDevice> m_file;
    QString m_fileName;
    QString m_errorString;
    qint64 m_size = 0;
};
