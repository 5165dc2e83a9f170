// Frame builds of CDicomFile: one native 512 x 512 16-bit frame and one frame of
// each compression through the whole file road. Data: codec_bench.cpp. (Series
// loads are measured in fresh processes: bench/run-open-study.)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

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
        benchmark::DoNotOptimize(file.PeekFrameImage(0));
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

} // namespace
