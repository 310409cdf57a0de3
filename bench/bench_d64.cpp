// D64 costs through the Channels: bytes per second of a whole-disk file read in chunks, and mount plus listing of 144 entries.
#include "d64maker.h"
#include "folderfixture.h"
#include "imagebench.h"

#include "drivers/d64doctor.h"
#include "drivers/diskimagedriver.h"

#include <benchmark/benchmark.h>

namespace {

// One file that fills all 664 free blocks of a 35-track disk.
constexpr int fullDiskBytes = 664 * D64Maker::dataPerBlock;

void BM_D64ReadFullDisk(benchmark::State& state)
{
    FolderFixture folder;
    folder.write(QStringLiteral("FULL.D64"), D64Maker::makeD64({{"ALL", FolderFixture::pattern(fullDiskBytes)}}));
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    CountingOutput output;
    channels.setOutput(&output);
    channels.processOpenCommand(0, "FULL.D64", false);
    if (channels.openState() != Channels::DirectoryListing) {
        state.SkipWithError("the image did not mount");
        return;
    }
    const auto chunkSize = static_cast<unsigned short>(state.range(0));
    size_t total = 0;
    for (auto _ : state) {
        const size_t delivered = loadThroughChannels(channels, output, "ALL", chunkSize);
        if (delivered != static_cast<size_t>(fullDiskBytes)) {
            state.SkipWithError("short read");
            return;
        }
        total += delivered;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_D64ReadFullDisk)->Arg(256)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_D64MountAndList144(benchmark::State& state)
{
    QList<D64Maker::File> files;
    for (int i = 0; i < D64Maker::maxEntries; ++i)
        files.append({"ENTRY " + QByteArray::number(i), FolderFixture::pattern(100, i)});
    FolderFixture folder;
    folder.write(QStringLiteral("DIR144.D64"), D64Maker::makeD64(files));
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    CountingOutput output;
    channels.setOutput(&output);
    int lines = 0;
    for (auto _ : state) {
        // Mount and listing, as a LOAD of the image's name, then every line fetched as the board does.
        channels.processOpenCommand(0, "DIR144.D64", false);
        lines = 0;
        do {
            channels.processLineRequest();
            ++lines;
        } while (output.last == 'L' && lines < 1000);
        channels.reset(false);
    }
    if (lines != D64Maker::maxEntries + 3)
        state.SkipWithError("the listing did not hold 144 entries");
    state.counters["lines"] = lines - 1;
}
BENCHMARK(BM_D64MountAndList144)->Unit(benchmark::kMicrosecond);

// A full disk of 144 files (88 of five blocks, 56 of four: all 664 free blocks), the worst case of the mount's image check.
QByteArray fullDiskOf144Files()
{
    QList<D64Maker::File> files;
    for (int i = 0; i < D64Maker::maxEntries; ++i)
        files.append({"FILE " + QByteArray::number(i), FolderFixture::pattern((i < 88 ? 5 : 4) * D64Maker::dataPerBlock, i)});
    return D64Maker::makeD64(files);
}

void BM_D64MountFullDisk(benchmark::State& state)
{
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("FULL144.D64"), fullDiskOf144Files());
    DiskImageDriver d64;
    for (auto _ : state) {
        if (!d64.mountHostImage(path)) {
            state.SkipWithError("the image did not mount");
            return;
        }
    }
}
BENCHMARK(BM_D64MountFullDisk)->Unit(benchmark::kMicrosecond);

// The image check alone on the same disk, without the host file.
void BM_D64ExamineFullDisk(benchmark::State& state)
{
    const QByteArray image = fullDiskOf144Files();
    for (auto _ : state) {
        const QVector<D64Doctor::Finding> findings = D64Doctor::examine(image);
        if (!findings.isEmpty()) {
            state.SkipWithError("the image check found problems in a healthy image");
            return;
        }
        benchmark::DoNotOptimize(findings.constData());
    }
}
BENCHMARK(BM_D64ExamineFullDisk)->Unit(benchmark::kMicrosecond);

// A SAVE of 10 KiB into a mounted image with writing allowed, then its scratch: each writes the whole image
// back to the host, which the board waits for at the close.
void BM_D64SaveAndScratch(benchmark::State& state)
{
    FolderFixture folder;
    folder.write(QStringLiteral("WRITE.D64"), D64Maker::makeD64({{"BASE", FolderFixture::pattern(3000)}}));
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    CountingOutput output;
    channels.setOutput(&output);
    channels.setImagesWritable(true);
    channels.processOpenCommand(0, "WRITE.D64", false);
    const QByteArray data = FolderFixture::pattern(10 * 1024, 3);
    for (auto _ : state) {
        channels.processOpenCommand(1, "SCORES", false);
        for (int at = 0; at < data.size(); at += 253)
            channels.processWriteFileRequest(data.mid(at, 253));
        channels.processCloseCommand();
        channels.processOpenCommand(15, "S:SCORES", false);
        if (channels.pendingStatus() != CBM::StatusFilesScratched) {
            state.SkipWithError("the save did not reach the image");
            return;
        }
    }
}
BENCHMARK(BM_D64SaveAndScratch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
