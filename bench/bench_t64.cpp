// T64 cost through the Channels: bytes per second of the largest tape file read in chunks.
#include "folderfixture.h"
#include "imagebench.h"
#include "t64maker.h"

#include <benchmark/benchmark.h>

namespace {

// Mounts a three-file tape image once, then times complete loads of its middle file, checking each
// load's length before its bytes count towards the throughput.
constexpr int largestFile = 65535;

void BM_T64ReadLargestFile(benchmark::State& state)
{
    FolderFixture folder;
    // BIG starts at 0x0000 so that its end address, 0 + 65535 = 0xFFFF, still fits in 16 bits.
    folder.write(QStringLiteral("TAPE.T64"),
                 T64Maker::makeT64({{"BEFORE", 0x0801, FolderFixture::pattern(3000, 1)},
                                    {"BIG", 0x0000, FolderFixture::pattern(largestFile, 2)},
                                    {"AFTER", 0x0801, FolderFixture::pattern(3000, 3)}}));
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    CountingOutput output;
    channels.setOutput(&output);
    // Mounting happens before the timed loop, so its cost stays out of the figures.
    channels.processOpenCommand(0, "TAPE.T64", false);
    if (channels.openState() != Channels::DirectoryListing) {
        state.SkipWithError("the image did not mount");
        return;
    }
    const auto chunkSize = static_cast<unsigned short>(state.range(0));
    size_t total = 0;
    for (auto _ : state) {
        const size_t delivered = loadThroughChannels(channels, output, "BIG", chunkSize);
        // The load address adds two bytes, 65537 in all; a failed open delivers 0 and also ends
        // here.
        if (delivered != static_cast<size_t>(largestFile) + 2) {
            state.SkipWithError("short read");
            return;
        }
        total += delivered;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_T64ReadLargestFile)->Arg(256)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
