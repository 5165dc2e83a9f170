// Building the volume for 3D of a loaded 512 x 512 x 400 native 16-bit series,
// in normal and in memory-saving mode. (The load itself is measured as a user
// meets it, the first in a fresh process: bench/run-open-study.) Data: the
// synthetic study of tools/make-sample-study, written once into
// bench-data/series400/.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "study/CHalvoraDoc.h"

namespace {

constexpr int kSlices = 400;

std::filesystem::path SeriesDir()
{
    return BenchDataDir() / "series400";
}

bool EnsureSeries()
{
    static const bool ready = [] {
        const std::filesystem::path dir = SeriesDir();
        if (std::filesystem::exists(dir / "DICOMDIR"))
            return true;
        const std::filesystem::path script
            = std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "make-sample-study";
        const std::string command = "'" + script.string() + "' '" + dir.string() + "' --size 512 --slices "
            + std::to_string(kSlices) + " > /dev/null";
        return std::system(command.c_str()) == 0;
    }();
    return ready;
}

bool LoadTree(CDicomDir& tree)
{
    CDicomHeader dicomdir;
    const QString path = QString::fromStdString((SeriesDir() / "DICOMDIR").string());
    if (!dicomdir.OpenDirectory(path))
        return false;
    tree.LoadFromDicomdir(QString::fromStdString(SeriesDir().string()), dicomdir);
    return !tree.GetPatients().empty();
}

void BuildVolume(benchmark::State& state, bool bMemorySaving)
{
    CDicomDir tree;
    if (!EnsureSeries() || !LoadTree(tree)) {
        state.SkipWithError("no series");
        return;
    }
    CHalvoraDoc doc;
    doc.GetSeries().SetMemoryQuery([bMemorySaving] { return bMemorySaving ? 0.0 : 1.0e9; });
    if (!doc.LoadSeries(std::move(tree), 0, 0, 0)) {
        state.SkipWithError("series not loaded");
        return;
    }
    // The memory-saving load chose its mode; the volume check needs a figure.
    doc.GetSeries().SetMemoryQuery([] { return 1.0e9; });
    for (auto _ : state) {
        if (!doc.BuildVolume()) {
            state.SkipWithError("volume not built");
            break;
        }
        benchmark::DoNotOptimize(doc.GetVolume().get());
    }
}

void BM_BuildVolume400Normal(benchmark::State& state)
{
    BuildVolume(state, false);
}
BENCHMARK(BM_BuildVolume400Normal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildVolume400MemorySaving(benchmark::State& state)
{
    BuildVolume(state, true);
}
BENCHMARK(BM_BuildVolume400MemorySaving)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
