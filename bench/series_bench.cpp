// Frame builds of CDicomFile: one native 512 x 512 16-bit frame, one frame of
// each compression through the whole file road, and a 300-slice series loaded
// file by file with every frame decoded (single thread). Data: codec_bench.cpp.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "imaging/CDicomFile.h"

namespace {

// Builds frame 0 of a file loaded without decoding, again and again.
void BuildFrame(benchmark::State& state, const char* name)
{
    if (!EnsureCodecBenchData()) {
        state.SkipWithError("no bench data");
        return;
    }
    CDicomFile file;
    if (!file.LoadFile(
            QString::fromStdString((BenchDataDir() / (std::string(name) + ".dcm")).string()), false)) {
        state.SkipWithError("file not read");
        return;
    }
    file.BuildFrameImages();
    for (auto _ : state) {
        if (!file.BuildFrameImage(0)) {
            state.SkipWithError("frame not built");
            break;
        }
        benchmark::DoNotOptimize(file.m_frameImages.get()[0]);
    }
}

void BM_FrameBuildNative512(benchmark::State& state)
{
    BuildFrame(state, "native");
}
BENCHMARK(BM_FrameBuildNative512)->Unit(benchmark::kMillisecond);

void BM_FrameBuildRle512(benchmark::State& state)
{
    BuildFrame(state, "rle");
}
BENCHMARK(BM_FrameBuildRle512)->Unit(benchmark::kMillisecond);

void BM_FrameBuildJpegLossless512(benchmark::State& state)
{
    BuildFrame(state, "jpeg-lossless");
}
BENCHMARK(BM_FrameBuildJpegLossless512)->Unit(benchmark::kMillisecond);

void BM_FrameBuildJpeg2000Lossless512(benchmark::State& state)
{
    BuildFrame(state, "j2k-lossless");
}
BENCHMARK(BM_FrameBuildJpeg2000Lossless512)->Unit(benchmark::kMillisecond);

// LoadFile with decode now for every slice of the series.
void BM_LoadSeries300(benchmark::State& state)
{
    if (!EnsureCodecBenchData()) {
        state.SkipWithError("no bench data");
        return;
    }
    std::vector<QString> paths;
    for (const auto& entry : std::filesystem::directory_iterator(BenchDataDir() / "series" / "CBCT"))
        paths.push_back(QString::fromStdString(entry.path().string()));
    for (auto _ : state) {
        std::vector<std::unique_ptr<CDicomFile>> files;
        files.reserve(paths.size());
        for (const QString& path : paths) {
            auto file = std::make_unique<CDicomFile>();
            if (!file->LoadFile(path, true) || file->GetFrameImage(0) == nullptr) {
                state.SkipWithError("slice not loaded");
                return;
            }
            files.push_back(std::move(file));
        }
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["slices"] = double(paths.size());
}
BENCHMARK(BM_LoadSeries300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
