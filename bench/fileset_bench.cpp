// File sets: the folder scan and tree build over a 5,000-slice series (warm
// cache), writing its DICOMDIR, and reading that DICOMDIR back into a tree.
// Data: tools/make-sample-study OUT --slices 5000 --size 64, made on first use
// under bench-data/fileset-5000 of the build tree (or $HALVORA_BENCH_DATA).
#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"

namespace {

constexpr int kSlices = 5000;

std::filesystem::path FileSetDir()
{
    return BenchDataDir() / "fileset-5000";
}

QString FileSetFolder()
{
    return QString::fromStdString(FileSetDir().string()) + '/';
}

bool EnsureFileSet()
{
    static const bool ready = [] {
        const std::filesystem::path dir = FileSetDir();
        if (std::filesystem::exists(dir / "CBCT" / "IM005000"))
            return true;
        const std::filesystem::path script
            = std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "make-sample-study";
        const std::string command = "'" + script.string() + "' '" + dir.string() + "' --slices "
            + std::to_string(kSlices) + " --size 64 > /dev/null";
        return std::system(command.c_str()) == 0;
    }();
    return ready;
}

void BM_FolderScan5000(benchmark::State& state)
{
    if (!EnsureFileSet()) {
        state.SkipWithError("no sample study");
        return;
    }
    CFileNames names;
    for (auto _ : state) {
        names.Scan(FileSetFolder(), true);
        benchmark::DoNotOptimize(names.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FolderScan5000)->Unit(benchmark::kMillisecond);

// The New DICOMDIR road up to the tree: scan, read every header, sort it in.
void BM_FolderScanAndTree5000(benchmark::State& state)
{
    if (!EnsureFileSet()) {
        state.SkipWithError("no sample study");
        return;
    }
    size_t nImages = 0;
    for (auto _ : state) {
        CDicomDir tree;
        tree.BuildFromFolder(FileSetFolder(), true, QString(), false);
        nImages = tree.m_patients.empty()
            ? 0
            : tree.m_patients[0]->m_studies[0]->m_seriesList[0]->m_images.size();
    }
    if (nImages != kSlices)
        state.SkipWithError("the tree does not hold every slice");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlices);
}
BENCHMARK(BM_FolderScanAndTree5000)->Unit(benchmark::kMillisecond);

void BM_DicomdirWrite5000(benchmark::State& state)
{
    if (!EnsureFileSet()) {
        state.SkipWithError("no sample study");
        return;
    }
    CDicomDir tree;
    tree.BuildFromFolder(FileSetFolder(), true, QString(), false);
    for (auto _ : state) {
        if (!tree.WriteDicomdir()) {
            state.SkipWithError("DICOMDIR not written");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlices);
}
BENCHMARK(BM_DicomdirWrite5000)->Unit(benchmark::kMillisecond);

// Open DICOMDIR: read the file and build the tree, resolving every file ID.
void BM_DicomdirRead5000(benchmark::State& state)
{
    if (!EnsureFileSet()) {
        state.SkipWithError("no sample study");
        return;
    }
    {
        CDicomDir tree;
        tree.BuildFromFolder(FileSetFolder(), true, QString(), false);
        if (!tree.WriteDicomdir()) {
            state.SkipWithError("DICOMDIR not written");
            return;
        }
    }
    for (auto _ : state) {
        CDicomHeader dicomdir;
        if (!dicomdir.OpenDirectory(FileSetFolder() + "DICOMDIR")) {
            state.SkipWithError("DICOMDIR not read");
            break;
        }
        CDicomDir tree;
        tree.LoadFromDicomdir(FileSetFolder(), dicomdir);
        benchmark::DoNotOptimize(tree.m_patients.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlices);
}
BENCHMARK(BM_DicomdirRead5000)->Unit(benchmark::kMillisecond);

} // namespace
