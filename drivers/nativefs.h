// The host-folder driver: serves one host folder, named by its absolute path, as the drive's medium.
#pragma once

#include "filedriverbase.h"
#include "hostnames.h"
#include "hostsave.h"
#include "servedfolder.h"

#include <QFile>

class NativeFS : public FileDriverBase
{
public:
    NativeFS();
    ~NativeFS() override;

    QStringList extension() const override;

    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;

    bool supportsListing() const override;
    bool sendListing(ISendLine& out) override;
    bool supportsMediaInfo() const override;
    bool sendMediaInfo(ISendLine& out) override;

    CBM::IOErrorMessage cmdChannel(const QString& command) override;

    bool fopen(const QString& name) override;
    CBM::IOErrorMessage fopenWrite(const QString& name, bool replace, unsigned char type = DiskLayout::typePrg) override;
    QString openedFileName() const override;
    int openedFileType() const override;
    unsigned short openedFileSize() const override;

    bool fileExists(const QString& name) override;
    WriteResult renameFile(const QString& oldName, const QString& newName) override;
    WriteResult copyFiles(const QStringList& sources, const QString& destination) override;
    // Removes the first file the name or pattern means; true when one went.
    bool deleteFile(const QString& name);
    WriteResult deleteFiles(const QString& pattern) override;

    // Relative files are R00 files here; a new one is NAME.R00 in the folder.
    CBM::IOErrorMessage openRelative(const QString& name, int recordLength, RelativeFile& file) override;
    CBM::IOErrorMessage storeRelative(RelativeFile& file) override;

    char getc() override;
    bool isEOF() const override;
    bool readEndedEarly() const override;
    bool putc(char c) override;
    bool close() override;

    // Serves dir (an absolute path) from now on; false, serving what it served before, when dir
    // cannot be entered. The process's current directory plays no part.
    bool setCurrentDirectory(const QString& dir) override;
    // The folder served: the served folder's current one when there is one, else the last set.
    QString folder() const;

    // A save goes to a temporary file beside its target; close() or commitWrite() put it in place,
    // cancelWrite(), unmountHostImage(), every new fopen/fopenWrite and the destructor drop it.
    CBM::IOErrorMessage commitWrite() override;
    bool cancelWrite() override;

    void setListingFilters(const QString& filters, bool showDirectories);
    // The folder whose logical current folder is served, and named in the listing header and the
    // media information; not owned. Without one the folder of setCurrentDirectory is served.
    void setServedFolder(const ServedFolder* folder) { m_folder = folder; }

    // How names from the Commodore side find their host files: every operation here that takes an
    // existing file's name (rename, copy, scratch, replace) goes through it, and so do the request
    // layer's loads and mounts.
    HostNames& names() { return m_names; }
    const HostNames& names() const { return m_names; }

protected:
    // What the read block holds, but its last byte.
    int copyBytesBeforeEnd(char* data, int maxBytes) override;
    // Commits the save; a failure is logged under facility at level error.
    CBM::IOErrorMessage commitSave(const QString& facility);

    // The file open for reading; during a save it only carries the name.
    QFile m_hostFile;
    // The file being saved: the one way bytes reach the host.
    HostSave m_save;
    // The size when the file was opened for reading: asking the host for it on every byte costs a system call.
    qint64 m_readSize = 0;

    // The host path of a name of the folder (an absolute path stays as it is); empty without a folder.
    QString hostPath(const QString& name) const;

private:
    bool refillReadBuffer();

    // getc() serves from this block; a QFile read per byte costs more than the wire time of the byte.
    QByteArray m_readBuffer;
    int m_readBufferPos = 0;

protected:

private:
    // Also holds the listing filters, so that patterns reach what the listing shows.
    HostNames m_names;
    const ServedFolder* m_folder = nullptr;
    QString m_dir;
};
