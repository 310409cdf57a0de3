// The x00 driver: a single P00/S00/R00 file, served without its header and saved with one.
#pragma once

#include "nativefs.h"

#include <QByteArray>

class x00FS : public NativeFS
{
public:
    x00FS();
    ~x00FS() override;

    QStringList extension() const override;
    void unmountHostImage() override;
    bool supportsListing() const override;
    bool supportsMediaInfo() const override;
    bool fopen(const QString& name) override;
    CBM::IOErrorMessage fopenWrite(const QString& name, bool replace, unsigned char type = DiskLayout::typePrg) override;
    // The bytes a read delivers: the file without its header.
    unsigned short openedFileSize() const override;
    // The file is the whole medium: closing it ends the mount.
    bool close() override;
    CBM::IOErrorMessage commitWrite() override;
    // Like close(): nothing is left to serve, so the mount ends.
    bool cancelWrite() override;

    // The Commodore name in the header of the host file at path; empty when it is no P00/S00/R00 file.
    static QString cbmNameOf(const QString& path);
    // The file type a P00, S00 or R00 ending stands for (DiskLayout::typePrg, typeSeq, typeRel), or -1 for
    // a name without one.
    static int typeOfEnding(const QString& name);
    // What a load of the file delivers: its bytes without the header.
    static qint64 dataSize(qint64 fileSize);

    // Relative files in the host folder: an R00 file's Commodore name, record length and records.
    // 0, 64 when the file is no x00 file of a relative file, 62 when it cannot be read.
    static CBM::IOErrorMessage readRelative(const QString& path, QString& cbmName, int& recordLength, QByteArray& records);
    // The header of an R00 file.
    static QByteArray relativeHeader(const QString& cbmName, int recordLength);

    // The 26 header bytes of the file last opened or created; zeros when none.
    const QByteArray& header() const { return m_header; }

private:
    QByteArray m_header;
};
