// The view's display bitmap of a 16-bit 512 x 512 image (a paraxial or
// panoramic image after every line edit or window change; target 3 ms).
#include <benchmark/benchmark.h>

#include "imaging/MCImage.h"
#include "paint/DisplayBitmap.h"

#include <vector>

namespace {

MCImage Image16(bool isSigned)
{
    std::vector<uint16_t> samples(512 * 512);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int v = int((i * 37 + (i >> 9) * 101) % 4096);
        samples[i] = uint16_t(isSigned ? v - 1024 : v);
    }
    return MCImage(samples.data(), 512, 512, 16, isSigned, 1024, 2048);
}

void BM_DisplayBitmap16(benchmark::State& state)
{
    const MCImage image = Image16(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderDisplayBitmap(&image, false));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_DisplayBitmap16)->ArgName("signed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Upside down (the "UpsideDown" option), as the view makes it: the rows are
// written bottom-up (target 1 ms); and, for comparison, rendered and then
// mirrored.
void BM_DisplayBitmap16Flipped(benchmark::State& state)
{
    const MCImage image = Image16(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderDisplayBitmap(&image, false, true));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_DisplayBitmap16Flipped)->Unit(benchmark::kMicrosecond);

void BM_DisplayBitmap16FlippedAfterwards(benchmark::State& state)
{
    const MCImage image = Image16(false);
    MCDisplayOrientation orientation;
    orientation.m_bFlipVertical = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(OrientDisplayBitmap(*RenderDisplayBitmap(&image, false), orientation));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_DisplayBitmap16FlippedAfterwards)->Unit(benchmark::kMicrosecond);

} // namespace
