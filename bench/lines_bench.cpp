// The MPR lines file: loading 1,000,001 lines without segments (an 8 MB
// file, written once under bench-data/), with the heap's bytes per line after
// the load, the size of a line object and the peak resident size of the
// process (run it alone: --benchmark_filter=BM_LinesFileOfEmptyLines)
// against 32 times the file; and loading one line of 2,000,000 or 4,000,000
// short segments (66 and 132 MB), with how the load ended, the segments it
// holds and the peak resident size (bench/run-lines-load runs each in a fresh
// process under a memory limit).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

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

// bench-data/segments-N.mpr: one line of n segments that run from (100, 100)
// to (101, 100) and back in turn, on a 512 x 512 image, written in pieces so
// that writing it takes little memory; empty when it cannot be written.
QString ManySegmentsFile(uint32_t n)
{
    const QString path
        = QString::fromStdString((BenchDataDir() / ("segments-" + std::to_string(n) + ".mpr")).string());
    const qint64 nSize = 24 + 8 + 33 * qint64(n);
    if (QFile(path).size() == nSize)
        return path;
    QDir().mkpath(QString::fromStdString(BenchDataDir().string()));
    QByteArray head;
    for (const int32_t v : {kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, 1, 512, 512})
        Append32(head, uint32_t(v));
    Append32(head, n);
    // Two records, one each way: ends, circle flag 0, radius 0, column scale
    // 1.0, owner -1.
    QByteArray pair;
    for (const std::array<int32_t, 4>& ends :
        {std::array{100, 100, 101, 100}, std::array{101, 100, 100, 100}}) {
        for (const int32_t v : ends)
            Append32(pair, uint32_t(v));
        pair.append('\0');
        Append32(pair, 0);
        const double scale = 1.0;
        char bytes[8];
        std::memcpy(bytes, &scale, 8);
        pair.append(bytes, 8);
        Append32(pair, uint32_t(-1));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return QString();
    // Whole pairs in blocks of 65,536 records, then the odd record.
    const QByteArray block = pair.repeated(32768);
    for (uint32_t left = n / 2; left > 0;) {
        const uint32_t nPairs = std::min<uint32_t>(32768, left);
        if (file.write(block.constData(), qint64(nPairs) * pair.size()) != qint64(nPairs) * pair.size())
            return QString();
        left -= nPairs;
    }
    QByteArray tail = n % 2 ? pair.left(33) : QByteArray();
    Append32(tail, 0); // no paraxial lines
    if (file.write(tail) != tail.size())
        return QString();
    file.close();
    return QFile(path).size() == nSize ? path : QString();
}

void BM_LinesFileOfManySegments(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    const QString path = ManySegmentsFile(n);
    if (path.isEmpty()) {
        state.SkipWithError("the lines file could not be written");
        return;
    }
    MprLinesReadResult result;
    int64_t nSegments = 0;
    for (auto _ : state) {
        MCPanoramicLineList lines;
        result = LoadMprLinesFile(path, lines);
        nSegments = lines.GetCount() > 0 ? int64_t(lines.Items()[0]->Segments().size()) : 0;
    }
    // 0: loaded, 4: refused for the memory (the message "Memory allocation
    // error"), others: see RecordFileStatus.
    state.counters["status"] = double(int(result.m_status));
    state.counters["segments_held"] = double(nSegments);
    state.counters["file_MB"] = double(QFile(path).size()) / 1048576.0;
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_LinesFileOfManySegments)
    ->Arg(2000000)
    ->Arg(4000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
