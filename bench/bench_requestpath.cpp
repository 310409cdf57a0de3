// Costs of the request path: one read chunk through decoder and Channels (with and without a trace being
// recorded), preparing LOAD"$" of a big folder and serving its lines.
#include "folderfixture.h"
#include "iec/appsettings.h"
#include "iec/boardlink.h"
#include "iec/channels.h"
#include "iec/requestdecoder.h"
#include "iec/tracerecorder.h"
#include "wireframes.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QIODevice>
#include <QTemporaryDir>

namespace {

using WireFrames::openFrame;

// Counts the bytes for the board and drops them, as a fast port would.
class NullOutput : public Channels::IBoardOutput
{
public:
    bool isWriteProtected() const override { return false; }
    unsigned short deviceNumber() const override { return 8; }
    void setDeviceNumber(unsigned short) override {}
    void writePort(const QByteArray& data, bool) override { bytes += static_cast<size_t>(data.size()); }
    size_t bytes = 0;
};

void BM_ServeOneChunk(benchmark::State& state)
{
    FolderFixture folder;
    folder.write(QStringLiteral("BIG"), FolderFixture::pattern(60000));
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    NullOutput output;
    channels.setOutput(&output);
    RequestDecoder decoder(channels);
    decoder.setConnected(true);
    const QByteArray open = openFrame(0, "BIG");
    const QByteArray read("R");
    decoder.receive(open);
    int chunks = 0;
    for (auto _ : state) {
        decoder.receive(read);
        // Start over before the end, so every chunk is a full one of 254 bytes.
        if (++chunks == 200) {
            state.PauseTiming();
            decoder.receive("C");
            decoder.receive(open);
            chunks = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 254);
    channels.setOutput(nullptr);
}
BENCHMARK(BM_ServeOneChunk);

// A port that takes every byte at once, as a fast one would.
class DiscardDevice : public QIODevice
{
public:
    DiscardDevice() { open(QIODevice::ReadWrite); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};

// Routes the answers through the decoder to its port, where a trace recorder sees them.
class RoutingOutput : public NullOutput
{
public:
    void writePort(const QByteArray& data, bool flush) override { decoder->writePort(data, flush); }
    RequestDecoder* decoder = nullptr;
};

// The same chunk served after a handshake, with the answers going out through the port: Arg(0) is the baseline
// of the same run, Arg(1) records a trace meanwhile with the file data left out (as by default), Arg(2) with
// the file data kept (every byte written in hex).
void BM_ServeOneChunkRecorded(benchmark::State& state)
{
    FolderFixture folder;
    folder.write(QStringLiteral("BIG"), FolderFixture::pattern(60000));
    QTemporaryDir traceFolder;
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    RoutingOutput output;
    channels.setOutput(&output);
    AppSettings settings;
    BoardLink decoder(channels, settings);
    output.decoder = &decoder;
    DiscardDevice port;
    decoder.setPort(&port);
    TraceRecorder recorder;
    if (state.range(0) != 0) {
        Trace::Header header;
        header.fileDataKept = state.range(0) == 2;
        recorder.start(traceFolder.filePath(QStringLiteral("bench.trace")), header);
        decoder.setTrafficObserver(&recorder);
    }
    decoder.receive("connect_arduino:2\r");
    const QByteArray open = openFrame(0, "BIG");
    const QByteArray read("R");
    decoder.receive(open);
    int chunks = 0;
    for (auto _ : state) {
        decoder.receive(read);
        if (++chunks == 200) {
            state.PauseTiming();
            decoder.receive("C");
            decoder.receive(open);
            chunks = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 254);
    decoder.setTrafficObserver(nullptr);
    recorder.stop();
    channels.setOutput(nullptr);
}
BENCHMARK(BM_ServeOneChunkRecorded)->Arg(0)->Arg(1)->Arg(2);

// What the request path pays for one answer of a read chunk's size while a trace is recorded.
void BM_RecordOneAnswer(benchmark::State& state)
{
    QTemporaryDir traceFolder;
    TraceRecorder recorder;
    recorder.start(traceFolder.filePath(QStringLiteral("bench.trace")), Trace::Header());
    const QByteArray answer = QByteArray("B\xfe", 2) + FolderFixture::pattern(254);
    for (auto _ : state)
        recorder.sent(answer);
    recorder.stop();
}
BENCHMARK(BM_RecordOneAnswer);

constexpr int bigFolderEntries = 5000;

void fillFolder(const FolderFixture& folder)
{
    for (int i = 0; i < bigFolderEntries; ++i)
        folder.write(QStringLiteral("FILE%1.PRG").arg(i, 5, 10, QLatin1Char('0')), QByteArray(i % 3000, 'x'));
}

// Without filters, and with the image filters a drive starts with (what veldrind and the window list by).
void BM_PrepareDirectoryListing(benchmark::State& state)
{
    FolderFixture folder;
    fillFolder(folder);
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    if (state.range(0) != 0)
        channels.setImageFilters(AppSettings().imageFilters, false);
    NullOutput output;
    channels.setOutput(&output);
    const QByteArray dollar("$");
    for (auto _ : state)
        channels.processOpenCommand(0, dollar, false);
    channels.setOutput(nullptr);
}
BENCHMARK(BM_PrepareDirectoryListing)->ArgName("filters")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One line request of a LOAD"$" of the big folder, the listing prepared beforehand.
void BM_ServeOneLine(benchmark::State& state)
{
    FolderFixture folder;
    fillFolder(folder);
    Channels channels;
    channels.changeNativeFSDirectory(folder.path());
    NullOutput output;
    channels.setOutput(&output);
    RequestDecoder decoder(channels);
    decoder.setConnected(true);
    const QByteArray open = openFrame(0, "$");
    const QByteArray line("L");
    decoder.receive(open);
    int lines = 0;
    for (auto _ : state) {
        decoder.receive(line);
        // Open again before the end, so every request is answered with a line.
        if (++lines == bigFolderEntries - 10) {
            state.PauseTiming();
            decoder.receive("C");
            decoder.receive(open);
            lines = 0;
            state.ResumeTiming();
        }
    }
    channels.setOutput(nullptr);
}
BENCHMARK(BM_ServeOneLine);

// The floor: the sorted, filtered listing of the same folder with its sizes, and nothing else.
void BM_BareDirectoryListing(benchmark::State& state)
{
    FolderFixture folder;
    fillFolder(folder);
    for (auto _ : state) {
        const QFileInfoList entries = QDir::current().entryInfoList(QDir::Files | QDir::NoDot, QDir::Name | QDir::DirsFirst);
        qint64 total = 0;
        for (const QFileInfo& entry : entries)
            total += entry.size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BareDirectoryListing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
