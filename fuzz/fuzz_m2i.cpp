// Fuzz target: arbitrary bytes as an M2I index beside a few host files: mount, listing, every program read, and the
// index text the driver would write back, which must mount again to the same entries.
#include "drivers/m2idriver.h"
#include "fuzzfixtures.h"
#include "fuzzsupport.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {
constexpr int maxIndexEntries = 4096;
constexpr qint64 maxHostFileBytes = 1 << 20;
constexpr int maxOpens = 8;

bool sameEntries(const QList<M2I::FileEntry>& parsed, const QList<M2I::FileEntry>& reparsed)
{
    if (parsed.size() != reparsed.size())
        return false;
    for (int i = 0; i < parsed.size(); ++i) {
        // Host names are padded by the writer and used trimmed.
        if (parsed.at(i).fileType != reparsed.at(i).fileType || parsed.at(i).cbmName != reparsed.at(i).cbmName
            || parsed.at(i).dosName.trimmed() != reparsed.at(i).dosName.trimmed())
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = [] {
        FuzzSupport::quietLogger();
        const QTemporaryDir& scratch = FuzzSupport::scratchFolder();
        const auto hostFiles = FuzzFixtures::m2iHostFiles();
        for (const auto& file : hostFiles) {
            if (!FuzzSupport::writeFile(scratch.filePath(file.first), file.second))
                FuzzSupport::fail("host file not written");
        }
        QDir(scratch.path()).mkdir(QStringLiteral("FOLDER"));
        return scratch.path();
    }();
    const QString indexPath = folder + QStringLiteral("/fuzz.m2i");
    const QString rewrittenPath = folder + QStringLiteral("/rewritten.m2i");
    if (!FuzzSupport::writeFile(indexPath, reinterpret_cast<const char*>(data), static_cast<qint64>(size)))
        FuzzSupport::fail("scratch file not written");

    M2I m2i;
    if (!m2i.mountHostImage(indexPath))
        return 0;

    FuzzSupport::ListingSink listing(maxIndexEntries + 2);
    m2i.sendListing(listing);

    // Each open searches the list, so a long index is sampled: the first programs of each name, up to a cap.
    const QList<M2I::FileEntry> entries = m2i.entries();
    QSet<QString> tried;
    qint64 budget = maxHostFileBytes;
    for (const M2I::FileEntry& entry : entries) {
        if (entry.fileType != M2I::FileEntry::TypePrg || tried.contains(entry.cbmName))
            continue;
        if (tried.size() == maxOpens)
            break;
        tried.insert(entry.cbmName);
        if (!m2i.fopen(entry.cbmName))
            continue;
        const unsigned short announced = m2i.openedFileSize();
        const qint64 delivered = FuzzSupport::readWithin(m2i, budget, maxHostFileBytes);
        if (delivered < 0)
            FuzzSupport::fail("host files are longer than they were written");
        if (static_cast<unsigned short>(delivered) != announced)
            FuzzSupport::fail("bytes read differ from the announced size");
        m2i.close();
    }

    // A save, scratch or rename writes the index again from memory: what it writes must mount as it was.
    const QString title = m2i.diskTitle();
    if (!FuzzSupport::writeFile(rewrittenPath, m2i.generateFile().toUtf8()))
        FuzzSupport::fail("scratch file not written");
    M2I rewritten;
    if (!rewritten.mountHostImage(rewrittenPath))
        FuzzSupport::fail("the rewritten index does not mount");
    // A title that starts with U+FEFF is written as the bytes of a byte-order mark, which the next mount takes
    // for one: such a title does not come back as it was (the entries do).
    const bool titleKept = title.startsWith(QChar(0xFEFF)) || rewritten.diskTitle() == title;
    if (!titleKept || !sameEntries(entries, rewritten.entries()))
        FuzzSupport::fail("the rewritten index holds other entries");
    return 0;
}
