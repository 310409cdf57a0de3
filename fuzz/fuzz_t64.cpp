// Fuzz target: arbitrary bytes as a T64 image: mount, listing, media summary, and every listed file read to its end.
#include "drivers/t64driver.h"
#include "fuzzsupport.h"

#include <QList>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {
constexpr int maxSlots = 65535;
// Two load-address bytes in front of at most 64 KiB of data.
constexpr qint64 maxFileBytes = 65535 + 2;
constexpr qint64 usualReadBudget = 16 * 1024;
constexpr qint64 fullReadBudget = 4 * maxFileBytes;
constexpr int maxOpens = 8;

QString entryName(const T64::DirEntry& entry)
{
    QString name;
    for (int i = 0; i < T64::DirEntry::nameLength; ++i)
        name += QChar(entry.nameByte(i));
    return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        FuzzSupport::quietLogger();
        return FuzzSupport::scratchFolder().filePath(QStringLiteral("fuzz.t64"));
    }();
    if (!FuzzSupport::writeFile(path, reinterpret_cast<const char*>(data), static_cast<qint64>(size)))
        FuzzSupport::fail("scratch file not written");

    T64 t64;
    if (!t64.mountHostImage(path))
        return 0;

    FuzzSupport::ListingSink listing(maxSlots + 2);
    t64.sendListing(listing);
    FuzzSupport::ListingSink info(8);
    t64.sendMediaInfo(info);

    QList<QString> names;
    T64::DirEntry entry;
    int walked = 0;
    if (t64.seekFirstDir()) {
        while (t64.getDirEntry(entry)) {
            if (++walked > maxSlots)
                FuzzSupport::fail("directory walk does not end");
            if (entry.holdsFile())
                names.append(entryName(entry));
        }
    }

    qint64 budget = FuzzSupport::readBudget(usualReadBudget, fullReadBudget);
    QSet<QString> read;
    names.prepend(QStringLiteral("*"));
    for (const QString& name : qAsConst(names)) {
        if (read.contains(name))
            continue;
        // Each open walks the slots again: a long directory is sampled.
        if (read.size() == maxOpens)
            break;
        read.insert(name);
        if (!t64.fopen(name))
            continue;
        const unsigned short announced = t64.openedFileSize();
        const qint64 delivered = FuzzSupport::readWithin(t64, budget, maxFileBytes);
        if (delivered < 0)
            break;
        // The size counts what the stream delivers: the load address and the data (in 16 bits).
        if (static_cast<unsigned short>(delivered) != announced)
            FuzzSupport::fail("bytes read differ from the announced size");
        t64.close();
    }
    t64.unmountHostImage();
    return 0;
}
