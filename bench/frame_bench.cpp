// The frame display bitmap: a 16-bit 512 x 512 frame rendered through its
// window/level into the layer's 24-bit bitmap (what a window change costs).
#include <benchmark/benchmark.h>

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"

#include <memory>
#include <vector>

namespace {

std::unique_ptr<MCImage> Frame16(bool isSigned)
{
    std::vector<uint16_t> samples(512 * 512);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int v = int((i * 37 + (i >> 9) * 101) % 4096);
        samples[i] = uint16_t(isSigned ? v - 1024 : v);
    }
    return std::make_unique<MCImage>(samples.data(), 512, 512, 16, isSigned, 1024, 2048);
}

void BM_FrameBitmap16(benchmark::State& state)
{
    MCFrame frame(Frame16(state.range(0) != 0));
    for (auto _ : state) {
        frame.m_pLayer->DeleteBitmap();
        benchmark::DoNotOptimize(frame.GetBitmap(true));
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_FrameBitmap16)->ArgName("signed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
