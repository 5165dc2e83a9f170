// Decoding figures for one 512 x 512 16-bit CT slice in every compression, and
// for loading a whole 300-slice series. The data is written once, by
// bench/make-codec-bench-data, into bench-data/ beside the bench folder of the
// build (or into $HALVORA_BENCH_DATA).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "imaging/Jpeg2000Decoder.h"
#include "imaging/JpegDecoder.h"
#include "imaging/RleDecoder.h"

namespace {

constexpr int kSide = 512;
// At 2 bytes per sample this is 512 × 512 × 2 = 524,288 bytes, the size of the output buffer that
// each decoder below fills.
constexpr size_t kFrameBytes = size_t(kSide) * kSide * 2;

// Makes the data on first use; an empty path when that failed.
std::filesystem::path BenchData(const std::string& name)
{
    return EnsureCodecBenchData() ? BenchDataDir() / name : std::filesystem::path();
}

std::vector<uint8_t> ReadFrame(const std::string& name)
{
    // If BenchData returned an empty path, the stream fails to open and the vector comes back
    // empty, so the decoder is handed a zero-length stream.
    std::ifstream file(BenchData(name + ".frame"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void BM_DecodeRle512(benchmark::State& state)
{
    const std::vector<uint8_t> stream = ReadFrame("rle");
    std::vector<uint8_t> out(kFrameBytes);
    const MRleFrameLayout layout{size_t(kSide) * kSide, 1, 2};
    for (auto _ : state) {
        // A failed decode ends the loop through SkipWithError, so a stream that will not decode is
        // reported instead of being timed as a quick run.
        if (!DecodeRleFragment(stream.data(), stream.size(), out.data(), out.size(), layout)) {
            state.SkipWithError("RLE frame not decoded");
            break;
        }
        // DoNotOptimize keeps the decoded buffer live, so the compiler cannot drop the decode as
        // unused work.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DecodeRle512)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegLossless512(benchmark::State& state)
{
    const std::vector<uint8_t> stream = ReadFrame("jpeg-lossless");
    std::vector<uint8_t> out(kFrameBytes);
    const MJpegFrameRequest request{out.data(), out.size(), 2, kJpegColorRgbWithoutMarkers};
    for (auto _ : state) {
        if (!DecodeJpegFrame(stream.data(), stream.size(), 16, request)) {
            state.SkipWithError("JPEG frame not decoded");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DecodeJpegLossless512)->Unit(benchmark::kMillisecond);

// Shared by the lossless and lossy JPEG 2000 cases. Only the frame file name differs between them;
// the buffer size, layout and failure handling are the same.
void DecodeJpeg2000(benchmark::State& state, const char* name)
{
    const std::vector<uint8_t> stream = ReadFrame(name);
    std::vector<uint8_t> out(kFrameBytes);
    const MJ2kFrameLayout layout{kSide, kSide, 1, 2};
    for (auto _ : state) {
        if (!DecodeJpeg2000Frame(stream.data(), stream.size(), out.data(), out.size(), layout)) {
            state.SkipWithError("JPEG 2000 frame not decoded");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_DecodeJpeg2000Lossless512(benchmark::State& state)
{
    DecodeJpeg2000(state, "j2k-lossless");
}
BENCHMARK(BM_DecodeJpeg2000Lossless512)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg2000Lossy512(benchmark::State& state)
{
    DecodeJpeg2000(state, "j2k-lossy");
}
// Registered in milliseconds, like the other decoders, so all the compressions can be compared on
// one scale.
BENCHMARK(BM_DecodeJpeg2000Lossy512)->Unit(benchmark::kMillisecond);

} // namespace
