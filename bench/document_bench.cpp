// Loading a 512 x 512 x 400 native 16-bit series through the document from the
// page cache, against `cat` of the same files to /dev/null in the same run; the
// resident memory of a load in normal and in memory-saving mode; building the
// volume for 3D. Data: the synthetic study of tools/make-sample-study, written
// once into bench-data/series400/.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchData.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "study/CHalvoraDoc.h"

namespace {

constexpr int kSlices = 400;
constexpr double kDecodedMB = 512.0 * 512.0 * 2.0 * kSlices / 1048576.0;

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
    return !tree.m_patients.empty();
}

double CatSeconds()
{
    const std::string command = "cat '" + (SeriesDir() / "CBCT").string() + "'/* > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in MB (VmRSS, VmHWM).
double StatusMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    }
    return 0.0;
}

// Peak resident memory starts again from the current resident memory.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void LoadSeries(benchmark::State& state, bool bMemorySaving)
{
    CDicomDir tree;
    if (!EnsureSeries() || !LoadTree(tree)) {
        state.SkipWithError("no series");
        return;
    }
    // Warm the page cache, then time cat the same way as the loads.
    CatSeconds();
    double dCat = 1e9;
    for (int i = 0; i < 3; ++i)
        dCat = std::min(dCat, CatSeconds());
    double dLoad = 0.0;
    double dPeak = 0.0;
    double dAfter = 0.0;
    int nLoads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Freed memory goes back to the system first, so the figures are this load's.
        malloc_trim(0);
        auto pDoc = std::make_unique<CHalvoraDoc>();
        pDoc->m_series.SetMemoryQuery([bMemorySaving] { return bMemorySaving ? 0.0 : 1.0e9; });
        const double dBaseline = StatusMB("VmRSS");
        ResetPeak();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool bLoaded = pDoc->LoadSeries(tree, 0, 0, 0);
        dLoad += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!bLoaded || pDoc->GetFrameCount() != uint32_t(kSlices)) {
            state.SkipWithError("series not loaded");
            break;
        }
        dPeak = std::max(dPeak, StatusMB("VmHWM") - dBaseline);
        dAfter = std::max(dAfter, StatusMB("VmRSS") - dBaseline);
        ++nLoads;
        pDoc.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    if (nLoads == 0)
        return;
    state.counters["cat_ms"] = dCat * 1000.0;
    state.counters["x_cat"] = dLoad / nLoads / dCat;
    state.counters["peak_MB"] = dPeak;
    state.counters["after_load_MB"] = dAfter;
    state.counters["after_of_decoded"] = dAfter / kDecodedMB;
}

void BM_LoadSeries400Normal(benchmark::State& state)
{
    LoadSeries(state, false);
}
BENCHMARK(BM_LoadSeries400Normal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadSeries400MemorySaving(benchmark::State& state)
{
    LoadSeries(state, true);
}
BENCHMARK(BM_LoadSeries400MemorySaving)->Unit(benchmark::kMillisecond)->Iterations(3);

void BuildVolume(benchmark::State& state, bool bMemorySaving)
{
    CDicomDir tree;
    if (!EnsureSeries() || !LoadTree(tree)) {
        state.SkipWithError("no series");
        return;
    }
    CHalvoraDoc doc;
    doc.m_series.SetMemoryQuery([bMemorySaving] { return bMemorySaving ? 0.0 : 1.0e9; });
    if (!doc.LoadSeries(tree, 0, 0, 0)) {
        state.SkipWithError("series not loaded");
        return;
    }
    // The memory-saving load chose its mode; the volume check needs a figure.
    doc.m_series.SetMemoryQuery([] { return 1.0e9; });
    for (auto _ : state) {
        if (!doc.BuildVolume()) {
            state.SkipWithError("volume not built");
            break;
        }
        benchmark::DoNotOptimize(doc.m_pVolume.get());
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
