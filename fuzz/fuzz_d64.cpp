// Fuzz target: arbitrary bytes as a D64 image: mount, listing, media summary, and every listed file read to its end.
#include "drivers/d64driver.h"
#include "fuzzsupport.h"

#include <QList>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {
// A directory has at most one entry slot per 32 bytes of the image; anything longer loops.
constexpr int maxDirEntries = D64::maxBlocks * 8;
constexpr qint64 maxFileBytes = qint64(D64::maxBlocks) * D64::blockSize;
constexpr unsigned char shiftedSpace = 0xA0;
constexpr qint64 usualReadBudget = 4 * 1024;
constexpr qint64 fullReadBudget = 4 * maxFileBytes;
constexpr int maxOpens = 16;

// The name as the board would type it: the entry's bytes up to the padding, one character per byte.
QString entryName(const D64::DirEntry& entry)
{
    QString name;
    for (int i = 0; i < D64::DirEntry::nameLength && entry.nameByte(i) != shiftedSpace; ++i)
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

    D64 d64;
    if (!d64.mountHostImage(path))
        return 0;

    FuzzSupport::ListingSink listing(maxDirEntries + 2);
    d64.sendListing(listing);
    FuzzSupport::ListingSink info(8);
    d64.sendMediaInfo(info);

    QList<QString> names;
    D64::DirEntry entry;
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
    d64.unmountHostImage();
    return 0;
}
