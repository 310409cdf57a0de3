// Cost of finding a Commodore name in a host folder, against the name typed exactly as the host has it.
#include "drivers/hostnames.h"
#include "folderfixture.h"
#include "x00maker.h"

#include <benchmark/benchmark.h>

namespace {

enum Kind { Exact, Capitals, Pattern, HeaderName, Missing };

// A folder of count lower-case downloads, every tenth of them a P00 file with a header name.
void fill(const FolderFixture& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 9) {
            folder.write(QStringLiteral("file %1.p00").arg(i, 5, 10, QLatin1Char('0')),
                         X00Maker::makeX00(QByteArray("HEADER ") + QByteArray::number(i), "data"));
        } else {
            folder.write(QStringLiteral("file %1.prg").arg(i, 5, 10, QLatin1Char('0')), "data");
        }
    }
}

void BM_HostNameLookup(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto kind = static_cast<Kind>(state.range(1));
    FolderFixture folder;
    fill(folder, count);
    const int last = count - 2; // a .prg near the end of the listing
    const QString names[] = {
        QStringLiteral("file %1.prg").arg(last, 5, 10, QLatin1Char('0')),
        QStringLiteral("FILE %1.PRG").arg(last, 5, 10, QLatin1Char('0')),
        QStringLiteral("FILE %1.P?G").arg(last, 5, 10, QLatin1Char('0')),
        QStringLiteral("HEADER %1").arg(count - 1),
        QStringLiteral("NOT THERE"),
    };
    const QString name = names[kind];
    HostNames lookup;
    const QDir here(folder.path());
    for (auto _ : state) {
        const QString found = lookup.find(name, here);
        if (kind != Missing && found.isEmpty()) {
            state.SkipWithError("not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_HostNameLookup)
    ->ArgsProduct({{300, 3000}, {Exact, Capitals, Pattern, HeaderName, Missing}})
    ->ArgNames({"files", "kind"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
