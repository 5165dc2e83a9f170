// The sheets of the paraxial images dialog for an arch with 100 paraxial
// lines (target: the dialog opens in 1 s on 2 cores). What opening costs is
// BM_ParaxialDialogOpens: the panoramic sheet and the 100 paraxial sheets
// built, the frames laid out. BM_ParaxialSheets is the paraxial sheets alone.
//
// Data: every slice of the sample study (tools/make-sample-study: 300 slices
// of 400 x 400) in $HALVORA_BENCH_SERIES, else sample-study/CBCT or
// build/sample-study/CBCT below the working folder. Run pinned to two cores:
//   taskset -c 0,1 build/bench/halvora-view-bench --benchmark_filter=Paraxial

#include <benchmark/benchmark.h>

#include "bench/BenchData.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "platform/Profile.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDlgViewParaxial.h"
#include "paint/ParaxialSheets.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kParaxials = 100;

// The loaded sample study with an arch along its mandible (the points as
// fractions of the image) and 100 paraxial lines spread along it; null when
// there is no series.
CHalvoraDoc* ArchDocument(benchmark::State& state)
{
    static std::unique_ptr<CHalvoraDoc> doc = [] {
        const QStringList files = BenchSeriesFiles(100000);
        if (files.isEmpty())
            return std::unique_ptr<CHalvoraDoc>();
        CFileNames names;
        for (const QString& path : files)
            names.AddUnique(path);
        CDicomDir tree;
        tree.AddFiles(names, QString());
        auto loaded = std::make_unique<CHalvoraDoc>();
        if (!loaded->LoadSeries(std::move(tree), 0, 0, 0))
            return std::unique_ptr<CHalvoraDoc>();
        const MCImage* image = loaded->GetCurrentImage();
        const int w = image->GetWidth(), h = image->GetHeight();
        const double arch[][2] = {{0.205, 0.64}, {0.34, 0.34}, {0.5, 0.215}, {0.66, 0.34}, {0.795, 0.64}};
        MCPanoramicLine line;
        line.StartLine(
            {int(arch[0][0] * w), int(arch[0][1] * h)}, {int(arch[1][0] * w), int(arch[1][1] * h)});
        for (int i = 2; i < 5; ++i)
            line.AddPoint({int(arch[i][0] * w), int(arch[i][1] * h)});
        const int step = std::max(1, line.GetPathLength() / kParaxials);
        for (const auto& segment : line.Segments())
            line.CreateParaxialLines(segment.get(), w, h, step, 50);
        while (line.Paraxials().GetCount() > kParaxials)
            line.Paraxials().RemoveAt(line.Paraxials().GetCount() - 1);
        loaded->GetPanoramicLines().AddCopy(line);
        return loaded;
    }();
    if (!doc)
        state.SkipWithError(
            "no series: set HALVORA_BENCH_SERIES or run tools/make-sample-study build/sample-study");
    return doc.get();
}

void BM_ParaxialDialogOpens(benchmark::State& state)
{
    CHalvoraDoc* doc = ArchDocument(state);
    if (!doc)
        return;
    // The dialog reads its setting from a profile of its own.
    QTemporaryDir profile;
    MProfile::SetFileForTesting(profile.filePath("Halvora.ini"));
    size_t sheets = 0;
    for (auto _ : state) {
        MCDlgViewParaxial dialog(doc, nullptr);
        dialog.OnInitDialog();
        sheets = dialog.m_paraxialSheets.size();
    }
    MProfile::SetFileForTesting({});
    state.counters["sheets"] = double(sheets);
}
BENCHMARK(BM_ParaxialDialogOpens)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ParaxialSheets(benchmark::State& state)
{
    MCBuildStatus status;
    CHalvoraDoc* doc = ArchDocument(state);
    if (!doc)
        return;
    // The column scales come with the panoramic image.
    doc->GetSeries().BuildPanoramicImage(doc->GetCurrentPanoramicLine(), status);
    size_t sheets = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<MCBitmap>> built;
        BuildParaxialSheets(doc, built, status);
        sheets = built.size();
    }
    state.counters["sheets"] = double(sheets);
}
BENCHMARK(BM_ParaxialSheets)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
