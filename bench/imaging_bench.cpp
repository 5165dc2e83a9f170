// Window/level rendering and resizing of a 512 x 512 16-bit frame.
#include <benchmark/benchmark.h>

#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImageConvert.h"
#include "imaging/RawImageResize.h"

#include <vector>

namespace {

MCImage Frame16()
{
    std::vector<uint16_t> samples(512 * 512);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t((i * 37 + (i >> 9) * 101) % 4096);
    return MCImage(samples.data(), 512, 512, 16, false, 1024, 2048);
}

// The display path: the frame rendered through its window into a bitmap, made 24-bit.
void BM_Render16To24Bitmap(benchmark::State& state)
{
    const MCImage image = Frame16();
    for (auto _ : state) {
        MCBitmap bitmap(image, false);
        benchmark::DoNotOptimize(bitmap.ConvertTo24Bit());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_Render16To24Bitmap)->Unit(benchmark::kMicrosecond);

// The raw-image path: the frame's block converted to a 24-bit block through its window.
void BM_ConvertRawImage16To24(benchmark::State& state)
{
    const MCImage image = Frame16();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertRawImage16To24(image.GetRawImage()));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_ConvertRawImage16To24)->Unit(benchmark::kMicrosecond);

void BM_ResizeBilinear16To512x1024(benchmark::State& state)
{
    const MCImage image = Frame16();
    for (auto _ : state)
        benchmark::DoNotOptimize(ResizeRawImageBilinear(image.GetRawImage(), 512, 1024));
    state.SetItemsProcessed(state.iterations() * 512 * 1024);
}
BENCHMARK(BM_ResizeBilinear16To512x1024)->Unit(benchmark::kMicrosecond);

} // namespace
