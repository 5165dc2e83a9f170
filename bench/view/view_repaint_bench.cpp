// A full repaint of the study view at 1600 x 900 in each view mode, with the
// frame bitmaps already built (target 10 ms): what every paint of the view
// costs while the user browses.
//
// Data: the first four slices in $HALVORA_BENCH_SERIES, else sample-study/CBCT
// or build/sample-study/CBCT below the working folder (tools/make-sample-study
// OUT --slices 8 --size 512 is enough).

#include <benchmark/benchmark.h>

#include "bench/BenchData.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

#include <QImage>
#include <QPainter>

namespace {

void BM_ViewRepaint(benchmark::State& state)
{
    const QStringList files = BenchSeriesFiles(4);
    if (files.isEmpty()) {
        state.SkipWithError("no series: set HALVORA_BENCH_SERIES");
        return;
    }
    CFileNames names;
    for (const QString& path : files)
        names.AddUnique(path);
    CDicomDir tree;
    tree.AddFiles(names, QString());
    CHalvoraDoc doc;
    CHalvoraView view;
    view.resize(1600, 900);
    view.SetDocument(&doc);
    doc.SetView(&view);
    if (!doc.LoadSeries(std::move(tree), 0, 0, 0)) {
        state.SkipWithError("the series did not load");
        return;
    }
    view.SetViewMode(ViewMode(state.range(0)));
    QImage canvas(1600, 900, QImage::Format_RGB32);
    {
        QPainter warm(&canvas); // builds the frame bitmaps once
        view.Render(warm);
    }
    for (auto _ : state) {
        QPainter painter(&canvas);
        view.Render(painter);
    }
    doc.SetView(nullptr);
}
BENCHMARK(BM_ViewRepaint)
    ->ArgName("mode")
    ->Arg(kViewModeSingleFrame)
    ->Arg(kViewModeEdit)
    ->Arg(kViewModeFourFrames)
    ->Unit(benchmark::kMillisecond);

} // namespace
