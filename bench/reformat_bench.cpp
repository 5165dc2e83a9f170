// Reformatted images on a 512 x 512 x 400 16-bit series held in memory, pixel
// spacing 0.25 mm and slice thickness 0.3 mm (slice scale 1.2, so every full
// image is stretched): an 800-point panoramic image along an arch, and the
// OrthoMPR preview and full build of both planes (two workers, bitmaps
// included; target 8 ms for the full pair).
#include <benchmark/benchmark.h>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "study/MCPanoramicLine.h"
#include "study/MCSeriesVolume.h"

#include <memory>
#include <vector>

namespace {

constexpr int kSize = 512;
constexpr int kFrames = 400;

MCSeriesVolume& Volume()
{
    static MCSeriesVolume* volume = [] {
        auto* v = new MCSeriesVolume;
        std::vector<uint16_t> samples(size_t(kSize) * kSize);
        for (int z = 0; z < kFrames; ++z) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = uint16_t((i * 37 + (i >> 9) * 101 + size_t(z) * 53) % 4096);
            v->AppendFrame(std::make_unique<MCFrame>(
                std::make_unique<MCImage>(samples.data(), kSize, kSize, 16, false, 1024, 2048)));
        }
        v->SetCurrentPosition(kFrames / 2);
        auto header = std::make_unique<CDicomFile>();
        const CDicomTag spacing(0x0028, 0x0030, QStringLiteral("0.25\\0.25"), QString());
        const CDicomTag thickness(0x0018, 0x0050, QStringLiteral("0.3"), QString());
        header->SetTag(&spacing);
        header->SetTag(&thickness);
        v->SetMergedHeader(std::move(header));
        return v;
    }();
    return *volume;
}

// A dental arch of 8 segments, 800 raster points.
MCPanoramicLine Arch()
{
    MCPanoramicLine line;
    line.StartLine({40, 443}, {70, 280});
    for (MPoint p : std::vector<MPoint>{
             {120, 180}, {200, 120}, {256, 105}, {312, 120}, {392, 180}, {442, 280}, {472, 444}})
        line.AddPoint(p);
    return line;
}

void BM_PanoramicImage(benchmark::State& state)
{
    MCBuildStatus status;
    MCSeriesVolume& volume = Volume();
    MCPanoramicLine line = Arch();
    int64_t width = 0;
    for (auto _ : state) {
        auto image = volume.BuildPanoramicImage(&line, status);
        width = image ? image->GetWidth() : 0;
        benchmark::DoNotOptimize(image);
    }
    state.counters["points"] = line.GetPathLength();
    state.counters["width"] = double(width);
    state.counters["rows"] = line.Segments()[0]->GetImageHeight();
}
BENCHMARK(BM_PanoramicImage)->Unit(benchmark::kMillisecond);

// The pair at the axial angle the OrthoMPR tool keeps (0: the planes at
// right angles, stretched while sampled in the full build) and at 30 degrees.
void BM_OrthoMpr(benchmark::State& state)
{
    MCSeriesVolume& volume = Volume();
    const bool preview = state.range(0) != 0;
    const double angle = double(state.range(1));
    for (auto _ : state)
        volume.ComputeOrthoMpr(256, 256, angle, 0.0, 0.0, preview);
    state.counters["rows"] = volume.GetMprFrame(0) ? volume.GetMprFrame(0)->GetHeight() : 0;
}
BENCHMARK(BM_OrthoMpr)
    ->ArgNames({"preview", "angle"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 30})
    ->Args({0, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
