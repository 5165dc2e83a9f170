// Reading a CT series: headers per second (the folder scan reads the header of
// every file) and frame reading against a plain read() of the same bytes.
//
// Data: the slices in $HALVORA_BENCH_SERIES, else sample-study/CBCT or
// build/sample-study/CBCT below the working folder (tools/make-sample-study
// OUT --slices 1000 --size 320 writes 1,000 slices, about 200 MB).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchData.h"
#include "dicom/CDicomHeader.h"

namespace {

// The series, or nothing with the benchmark skipped.
QStringList SeriesFiles(benchmark::State& state)
{
    static const QStringList files = BenchSeriesFiles(1000);
    if (files.isEmpty())
        state.SkipWithError("no series: set HALVORA_BENCH_SERIES");
    return files;
}

int64_t TotalBytes(const QStringList& files)
{
    int64_t nTotal = 0;
    for (const QString& path : files)
        nTotal += QFile(path).size();
    return nTotal;
}

void BM_ReadHeaderSeries(benchmark::State& state)
{
    const QStringList files = SeriesFiles(state);
    if (files.isEmpty())
        return;
    for (auto _ : state) {
        for (const QString& path : files) {
            CDicomHeader header;
            if (!header.OpenHeader(path)) {
                state.SkipWithError("a header could not be read");
                return;
            }
            benchmark::DoNotOptimize(header.GetMemoryEstimate());
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_ReadHeaderSeries)->Unit(benchmark::kMillisecond);

void BM_ReadAllFramesSeries(benchmark::State& state)
{
    const QStringList files = SeriesFiles(state);
    if (files.isEmpty())
        return;
    for (auto _ : state) {
        for (const QString& path : files) {
            CDicomHeader header;
            if (!header.OpenAllFrames(path)) {
                state.SkipWithError("a file could not be read");
                return;
            }
            benchmark::DoNotOptimize(header.GetTagCount());
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(files));
}
BENCHMARK(BM_ReadAllFramesSeries)->Unit(benchmark::kMillisecond);

// The yardstick: open, read() every byte into one malloc'ed buffer, close.
void BM_PlainReadSeries(benchmark::State& state)
{
    const QStringList files = SeriesFiles(state);
    if (files.isEmpty())
        return;
    for (auto _ : state) {
        for (const QString& path : files) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            const off_t nSize = ::lseek(fd, 0, SEEK_END);
            ::lseek(fd, 0, SEEK_SET);
            void* pBuffer = std::malloc(size_t(nSize));
            benchmark::DoNotOptimize(::read(fd, pBuffer, size_t(nSize)));
            std::free(pBuffer);
            ::close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(files));
}
BENCHMARK(BM_PlainReadSeries)->Unit(benchmark::kMillisecond);

} // namespace
