// The M2I index driver: presents host files listed in a text index as one disk.
#pragma once

#include "filedriverbase.h"
#include "hostsave.h"

#include <QFile>
#include <QList>
#include <QString>

class M2I : public FileDriverBase
{
public:
    // One index line after the title.
    struct FileEntry {
        // The type letters P, D and - of the index.
        enum Type { TypePrg = 0, TypeDel = 1, TypeDeleted = 2 };

        int fileType = TypePrg;
        // Host file name relative to the index folder, as written (the writer pads it); used trimmed.
        QString dosName;
        QString cbmName;

        bool operator==(const FileEntry& other) const
        {
            return fileType == other.fileType && dosName == other.dosName && cbmName == other.cbmName;
        }
    };

    M2I();
    ~M2I() override;

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;

    bool supportsListing() const override;
    bool sendListing(ISendLine& out) override;

    bool fopen(const QString& name) override;
    CBM::IOErrorMessage fopenWrite(const QString& name, bool replace, unsigned char type = DiskLayout::typePrg) override;
    QString openedFileName() const override;
    unsigned short openedFileSize() const override;

    bool fileExists(const QString& name) override;
    WriteResult renameFile(const QString& oldName, const QString& newName) override;
    // Scratches the first program the name or pattern means; true when one went.
    bool deleteFile(const QString& name);
    WriteResult deleteFiles(const QString& pattern) override;

    char getc() override;
    bool isEOF() const override;
    bool readEndedEarly() const override;
    bool putc(char c) override;
    bool close() override;

    WriteResult newDisk(const QString& name, const QString& id) override;

    // A save reaches its host file, and a new name its index line, only here (or in close()):
    // the host file is put in place first, then the index is rewritten with the new line; when
    // that fails the line is not added and a host file the save created is removed again.
    CBM::IOErrorMessage commitWrite() override;
    bool cancelWrite() override;

    // Copies the first entry whose CBM name fits name into entry; wildcard selects pattern matching.
    bool findEntry(const QString& name, FileEntry& entry, bool wildcard) const;
    // The complete index text of the present title and entries.
    QString generateFile() const;

    QString diskTitle() const { return m_diskTitle; }
    const QList<FileEntry>& entries() const { return m_entries; }

private:
    bool findProgram(const QString& name, FileEntry& entry, bool wildcard) const;
    bool lookUp(const QString& name, FileEntry& entry, bool wildcard, bool programsOnly) const;
    bool parseIndex(const QString& hostPath);
    // Rewrites the whole index in one step; 0, or 72/25 as HostSave::commit().
    CBM::IOErrorMessage writeIndex();
    // One step of deleteFiles: the first program the name matches, its host file and its index line.
    WriteResult scratchOne(const QString& name);
    QString hostPathOf(const QString& dosName) const;

    QString m_diskTitle;
    QList<FileEntry> m_entries;
    QFile m_indexFile;
    // Why the last index rewrite failed.
    QString m_indexError;
    // Absolute folder of the index file; entries' host files live here.
    QString m_indexFolder;
    // The host file open for reading.
    QFile m_hostFile;
    // Its size at open: the read never runs beyond it, whatever happens to the file meanwhile.
    qint64 m_readSize = 0;
    // A read of the host file failed (it shrank on disk): nothing more will come.
    bool m_readFailed = false;
    FileEntry m_openedEntry;

    // The save in progress, the entry it stands for, whether that entry is new to the index, and
    // whether its host file is new (so that a failed index rewrite can take it away again).
    HostSave m_save;
    FileEntry m_saveEntry;
    bool m_saveAddsEntry = false;
    bool m_saveCreatesFile = false;
};
