// File sets: the folder scan and tree build over a 5,000-slice series (warm
// cache), writing its DICOMDIR, and reading that DICOMDIR back into a tree;
// and the folder scan and tree build over folders of one patient per file
// (5,000 to 40,000 files), whose time should grow with the files.
// Data: tools/make-sample-study OUT --slices 5000 --size 64, made on first use
// under bench-data/fileset-5000 of the build tree (or $HALVORA_BENCH_DATA);
// the patient folders are written by this program under bench-data/patients-N.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"
#include "bench/BenchElements.h"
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

// ---- one patient per file -------------------------------------------------

// An 8 x 8 CT image of its own patient, study and series.
QByteArray PatientFile(int n)
{
    const QByteArray number = QByteArray::number(n);
    const QByteArray root = "1.2.826.0.1.3680043.9.7433.77.";
    QByteArray meta;
    Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    QByteArray file(128, '\0');
    file += "DICM";
    file += meta;
    Element(file, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    Element(file, 0x0008, 0x0018, "UI", root + number + ".3");
    Element(file, 0x0008, 0x0020, "DA", "20200101");
    Element(file, 0x0008, 0x0060, "CS", "CT");
    Element(file, 0x0010, 0x0010, "PN", "PATIENT^" + number);
    Element(file, 0x0010, 0x0020, "LO", number);
    Element(file, 0x0020, 0x000D, "UI", root + number + ".1");
    Element(file, 0x0020, 0x000E, "UI", root + number + ".2");
    Element(file, 0x0020, 0x0010, "SH", "1");
    Element(file, 0x0020, 0x0011, "IS", "1");
    Element(file, 0x0020, 0x0013, "IS", "1");
    AppendSmallImage(file);
    return file;
}

// bench-data/patients-N: N files, one patient each; empty when it cannot be written.
QString PatientFolder(int nFiles)
{
    const std::filesystem::path dir = BenchDataDir() / ("patients-" + std::to_string(nFiles));
    const QString folder = QString::fromStdString(dir.string()) + '/';
    const QString last = folder + QString::asprintf("P%06d", nFiles - 1);
    if (QFile::exists(last))
        return folder;
    if (!QDir().mkpath(folder))
        return QString();
    for (int n = 0; n < nFiles; ++n) {
        QFile file(folder + QString::asprintf("P%06d", n));
        if (!file.open(QIODevice::WriteOnly) || file.write(PatientFile(n)) < 0)
            return QString();
    }
    return folder;
}

// New DICOMDIR up to the tree over a folder of one patient per file.
void BM_FolderScanPatients(benchmark::State& state)
{
    const int nFiles = int(state.range(0));
    const QString folder = PatientFolder(nFiles);
    if (folder.isEmpty()) {
        state.SkipWithError("the patient folder could not be written");
        return;
    }
    size_t nPatients = 0;
    for (auto _ : state) {
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        nPatients = tree.m_patients.size();
    }
    if (nPatients != size_t(nFiles))
        state.SkipWithError("the tree does not hold every patient");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * nFiles);
}
BENCHMARK(BM_FolderScanPatients)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
