// Fuzz target: arbitrary bytes as a D64 image: mount, listing, media summary, every listed file read to its end,
// and, where the image check lets writes in, a save, a scratch and a rename that must leave the image whole.
#include "drivers/d64doctor.h"
#include "drivers/diskimagedriver.h"
#include "fuzzsupport.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// A directory has at most one entry slot per 32 bytes of the image; anything longer loops.
constexpr int maxDirEntries = DiskImageDriver::maxBlocks * 8;
constexpr qint64 maxFileBytes = qint64(DiskImageDriver::maxBlocks) * DiskImageDriver::blockSize;
using DiskLayout::shiftedSpace;
constexpr qint64 usualReadBudget = 4 * 1024;
constexpr qint64 fullReadBudget = 4 * maxFileBytes;
constexpr int maxOpens = 16;
constexpr int maxSaveBytes = 3000;
const QString savedName = QStringLiteral("FUZZ SAVE");

// What a write left on the host: the image check must find nothing that would stop the next write.
void checkStillWhole(const QString& path, const char* what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        FuzzSupport::fail("image file gone after a write");
    if (D64Doctor::refusesWriting(D64Doctor::examine(file.readAll())))
        FuzzSupport::fail(what);
}

// The name as the board would type it: the entry's bytes up to the padding, one character per byte.
QString entryName(const DiskImageDriver::DirEntry& entry)
{
    QString name;
    for (int i = 0; i < DiskImageDriver::DirEntry::nameLength && entry.nameByte(i) != shiftedSpace; ++i)
        name += QChar(entry.nameByte(i));
    return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        FuzzSupport::quietLogger();
        return FuzzSupport::scratchFolder().filePath(QStringLiteral("fuzz.d64"));
    }();
    if (!FuzzSupport::writeFile(path, reinterpret_cast<const char*>(data), static_cast<qint64>(size)))
        FuzzSupport::fail("scratch file not written");

    DiskImageDriver d64;
    if (!d64.mountHostImage(path))
        return 0;

    FuzzSupport::ListingSink listing(maxDirEntries + 2);
    d64.sendListing(listing);
    FuzzSupport::ListingSink info(8);
    d64.sendMediaInfo(info);

    QList<QString> names;
    DiskImageDriver::DirEntry entry;
    int walked = 0;
    d64.seekFirstDir();
    while (d64.getDirEntry(entry)) {
        if (++walked > maxDirEntries)
            FuzzSupport::fail("directory walk does not end");
        if (entry.type() != 0)
            names.append(entryName(entry));
    }

    // An open takes the first entry of a name, so each name is read once.
    qint64 budget = FuzzSupport::readBudget(usualReadBudget, fullReadBudget);
    QSet<QString> read;
    names.prepend(QStringLiteral("*")); // the first loadable entry, whatever its name
    for (const QString& name : qAsConst(names)) {
        if (read.contains(name))
            continue;
        // Each open walks the directory again: a long directory is sampled.
        if (read.size() == maxOpens)
            break;
        read.insert(name);
        if (!d64.fopen(name))
            continue;
        const unsigned short announced = d64.openedFileSize();
        const qint64 delivered = FuzzSupport::readWithin(d64, budget, maxFileBytes);
        if (delivered < 0)
            break;
        // The board is told the size before the data; both must agree (the size travels in 16 bits).
        if (static_cast<unsigned short>(delivered) != announced)
            FuzzSupport::fail("bytes read differ from the announced size");
        d64.close();
    }

    // Writes: only into an image the check passed, and each must leave it passing.
    d64.setWritable(true);
    if (d64.writeRefusal() == CBM::StatusOk) {
        const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<int>(std::min<size_t>(size, maxSaveBytes)));
        if (d64.fopenWrite(savedName, true) == CBM::StatusOk) {
            for (char c : payload)
                d64.putc(c);
            if (d64.commitWrite() == CBM::StatusOk) {
                checkStillWhole(path, "a save left the image broken");
                QByteArray back;
                if (!d64.fopen(savedName))
                    FuzzSupport::fail("a saved file does not open");
                while (!d64.isEOF() && back.size() <= payload.size())
                    back.append(d64.getc());
                if (back != payload)
                    FuzzSupport::fail("a saved file reads back different");
            }
            d64.close();
        }
        if (d64.deleteFiles(QStringLiteral("F*")).files > 0)
            checkStillWhole(path, "a scratch left the image broken");
        if (d64.renameFile(QStringLiteral("*"), QStringLiteral("RENAMED")).status == CBM::StatusOk)
            checkStillWhole(path, "a rename left the image broken");
    }
    d64.unmountHostImage();
    return 0;
}
