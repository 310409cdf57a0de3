// Fuzz target: a record length, then lines of bytes as channel-15 commands (U1, U2, B-R, B-W, B-P, B-A, B-F, M-R, P) and record writes on a
// D64 with a buffer channel and a relative file open: nothing may crash or run away, the image keeps its size, and
// as long as no block was written by number, every record write leaves an image the image check passes.
#include "channeldrive.h"
#include "drivers/d64doctor.h"
#include "drivers/diskimagedriver.h"
#include "fuzzsupport.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
constexpr int bufferChannel = 5;
constexpr int relativeChannel = 2;
constexpr int maxLines = 64;
// A line starting with this byte is no command: its rest is one write of the computer into the relative file.
constexpr char recordWrite = '#';

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        FuzzSupport::quietLogger();
        return FuzzSupport::scratchFolder().filePath(QStringLiteral("blockrel.d64"));
    }();
    static const QByteArray blank = DiskFormat::d64().blankImage("FUZZ", "01");
    if (!FuzzSupport::writeFile(path, blank.constData(), blank.size()))
        FuzzSupport::fail("scratch image not written");

    DiskImageDriver disk(DiskFormat::d64());
    disk.setWritable(true);
    if (!disk.mountHostImage(path))
        FuzzSupport::fail("a blank image does not mount");
    ChannelDrive drive;
    drive.medium = &disk;
    drive.buffers[bufferChannel];
    if (disk.openRelative(QStringLiteral("RECORDS"), 1 + (size > 0 ? data[0] % 254 : 63), drive.relative[relativeChannel]) != CBM::StatusOk)
        FuzzSupport::fail("a relative file is not made on a blank disk");

    // The first byte picked the record length; the lines follow it.
    const QByteArray input = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).mid(1);
    const QList<QByteArray> lines = input.split('\n');
    bool blocksNamed = false;
    for (int i = 0; i < lines.size() && i < maxLines; ++i) {
        const QByteArray& line = lines.at(i);
        RelativeFile& file = drive.relative[relativeChannel];
        if (line.startsWith(recordWrite)) {
            const int before = file.records();
            file.write(line.mid(1));
            const CBM::IOErrorMessage stored = disk.storeRelative(file);
            if (file.records() < before)
                FuzzSupport::fail("a record write lost records");
            if (stored == CBM::StatusOk && !blocksNamed && D64Doctor::refusesWriting(D64Doctor::examine(fileBytes(path))))
                FuzzSupport::fail("a record write left the image broken");
            QByteArray record;
            file.read(record);
            continue;
        }
        // Block commands change what they name, BAM and directory included: from then on the image is the
        // input's doing.
        blocksNamed = blocksNamed || line.startsWith("U2") || line.startsWith("UB") || line.startsWith("B-");
        drive.run(line);
        if (drive.answer.size() > 256)
            FuzzSupport::fail("M-R answered more than a page");
        if (fileBytes(path).size() != blank.size())
            FuzzSupport::fail("the image changed its size");
        bool last = false;
        drive.buffers[bufferChannel].read(last);
    }
    return 0;
}
