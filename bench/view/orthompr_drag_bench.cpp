// One mouse move of the OrthoMPR tool's drag in the axial cell of the study
// view (1600 x 900, edit mode) on a 512 x 512 x 400 16-bit series held in
// memory, pixel spacing 0.25 mm and slice thickness 0.3 mm: both planes built
// at preview quality and the two cells laid out for them (target 15 ms on two
// cores); with the repaint of the view that follows; and the release's full
// build. Run it pinned to two cores as bench/run-orthompr-drag does.

#include <benchmark/benchmark.h>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "paint/MouseTools.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

constexpr int kSize = 512;
constexpr int kFrames = 400;

// The document with the series filled in by hand (no files, no float volume)
// and its view with the OrthoMPR state of a load.
struct DragBench {
    CHalvoraDoc doc;
    CHalvoraView view;

    DragBench()
    {
        MCSeriesVolume& v = doc.GetSeries();
        std::vector<uint16_t> samples(size_t(kSize) * kSize);
        for (int z = 0; z < kFrames; ++z) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = uint16_t((i * 37 + (i >> 9) * 101 + size_t(z) * 53) % 4096);
            v.AppendFrame(std::make_unique<MCFrame>(
                std::make_unique<MCImage>(samples.data(), kSize, kSize, 16, false, 1024, 2048)));
        }
        v.SetCurrentPosition(kFrames / 2);
        auto header = std::make_unique<CDicomFile>();
        const CDicomTag spacing(0x0028, 0x0030, QStringLiteral("0.25\\0.25"), QString());
        const CDicomTag thickness(0x0018, 0x0050, QStringLiteral("0.3"), QString());
        header->SetTag(&spacing);
        header->SetTag(&thickness);
        v.SetMergedHeader(std::move(header));
        view.resize(1600, 900);
        view.SetDocument(&doc);
        v.ResetOrthoMpr();
        view.UpdateCellLayouts();
        view.SelectMouseTool(kToolOrthoMpr);
    }
    // Client points of the axial cell around its middle.
    MPoint Point(int i)
    {
        const MRect rc = view.GetCell(kViewModeEdit, 0)->GetDest();
        return {(rc.left + rc.right) / 2 + (i % 40) - 20, (rc.top + rc.bottom) / 2 + (i % 30) - 15};
    }
};

void BM_OrthoMprDragMove(benchmark::State& state)
{
    DragBench b;
    const bool paint = state.range(0) != 0;
    QImage canvas(1600, 900, QImage::Format_RGB32);
    b.view.ToolContext().Gesture().Begin(MCOrthoDrag{kOrthoDragAxial});
    int i = 0;
    for (auto _ : state) {
        b.view.OnMouseMove(b.Point(i++));
        if (paint) {
            QPainter painter(&canvas);
            b.view.Render(painter);
        }
    }
    b.view.ToolContext().Gesture().Take();
    state.counters["rows"]
        = b.doc.GetSeries().GetMprFrame(0) ? b.doc.GetSeries().GetMprFrame(0)->GetHeight() : 0;
}
BENCHMARK(BM_OrthoMprDragMove)
    ->ArgName("paint")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OrthoMprDragRelease(benchmark::State& state)
{
    DragBench b;
    int i = 0;
    for (auto _ : state) {
        b.view.ToolContext().Gesture().Begin(MCOrthoDrag{kOrthoDragAxial});
        b.view.OnLButtonUp(b.Point(i++));
    }
    state.counters["rows"]
        = b.doc.GetSeries().GetMprFrame(0) ? b.doc.GetSeries().GetMprFrame(0)->GetHeight() : 0;
}
BENCHMARK(BM_OrthoMprDragRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
