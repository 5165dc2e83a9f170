// The MPR lines file: loading 1,000,001 lines without segments (an 8 MB
// file, written once under bench-data/), with the heap's bytes per line after
// the load, the size of a line object and the peak resident size of the
// process (run it alone: --benchmark_filter=BM_LinesFileOfEmptyLines)
// against 32 times the file.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <filesystem>

#include "bench/BenchData.h"
#include "bench/BenchElements.h"
#include "bench/BenchMemory.h"
#include "study/MCPanoramicLineList.h"
#include "study/MprLinesFile.h"

namespace {

constexpr uint32_t kLines = 1000001;

// bench-data/empty-lines.mpr; empty when it cannot be written.
QString EmptyLinesFile()
{
    const QString path = QString::fromStdString((BenchDataDir() / "empty-lines.mpr").string());
    if (QFile(path).size() == 24 + 8 * qint64(kLines))
        return path;
    QDir().mkpath(QString::fromStdString(BenchDataDir().string()));
    QByteArray bytes;
    for (const int32_t v : {kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, int32_t(kLines), 512, 512})
        Append32(bytes, uint32_t(v));
    bytes.append(QByteArray(qsizetype(8) * kLines, '\0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void BM_LinesFileOfEmptyLines(benchmark::State& state)
{
    const QString path = EmptyLinesFile();
    if (path.isEmpty()) {
        state.SkipWithError("the lines file could not be written");
        return;
    }
    uint64_t nHeld = 0;
    for (auto _ : state) {
        MCPanoramicLineList lines;
        const uint64_t nBefore = HeapInUse();
        if (LoadMprLinesFile(path, lines).m_nAdded != int64_t(kLines))
            state.SkipWithError("not every line was loaded");
        nHeld = HeapInUse() - nBefore;
    }
    const double nFileMB = double(QFile(path).size()) / 1048576.0;
    state.counters["file_MB"] = nFileMB;
    state.counters["heap_bytes_per_line"] = double(nHeld) / kLines;
    state.counters["line_object_bytes"] = double(sizeof(MCPanoramicLine));
    state.counters["peak_rss_MB"] = PeakResidentMB();
    state.counters["32x_file_MB"] = 32 * nFileMB;
}
BENCHMARK(BM_LinesFileOfEmptyLines)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
