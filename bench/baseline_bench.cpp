// Baseline: a plain read() of a file's bytes, the yardstick the readers are held to.
#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdlib>
#include <vector>

static void BM_PlainFileRead(benchmark::State& state)
{
    const char* path = std::getenv("HALVORA_BENCH_FILE");
    QFile file(path ? path : "/proc/self/exe");
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(file.size()));
    for (auto _ : state) {
        file.seek(0);
        benchmark::DoNotOptimize(file.read(buffer.data(), static_cast<qint64>(buffer.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_PlainFileRead);
