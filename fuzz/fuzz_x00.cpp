// Fuzz target: arbitrary bytes as a P00 file: open, and the data behind the header read to its end.
#include "drivers/x00fs.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

namespace {
// Serves both as the expected header length and as the amount taken off the input size to get the
// data length.
constexpr int headerSize = 26;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        FuzzSupport::quietLogger();
        return FuzzSupport::scratchFolder().filePath(QStringLiteral("fuzz.p00"));
    }();
    if (!FuzzSupport::writeFile(path, reinterpret_cast<const char*>(data), static_cast<qint64>(size)))
        FuzzSupport::fail("scratch file not written");

    x00FS x00;
    if (!x00.fopen(path)) {
        // A failed open must leave 26 zero bytes in the header, not an empty array: the comparison
        // covers length and content.
        if (x00.header() != QByteArray(headerSize, '\0'))
            FuzzSupport::fail("a refused file left its header behind");
        return 0;
    }
    // The size test also keeps the subtraction below from going negative.
    if (x00.header().size() != headerSize || size < static_cast<size_t>(headerSize))
        FuzzSupport::fail("opened without a whole header");
    qint64 budget = static_cast<qint64>(size);
    // Budget and limit are equal, and readWithin tests the limit first, so an overlong read aborts
    // there instead of returning -1. An input of 126 bytes must deliver 100.
    const qint64 delivered = FuzzSupport::readWithin(x00, budget, static_cast<qint64>(size));
    if (delivered != static_cast<qint64>(size) - headerSize)
        FuzzSupport::fail("bytes read differ from the data behind the header");
    x00.close();
    return 0;
}
