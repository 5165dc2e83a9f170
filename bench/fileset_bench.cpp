// File sets: the folder scan and tree build over a 5,000-slice series (warm
// cache), writing its DICOMDIR, and reading that DICOMDIR back into a tree;
// and the folder scan and tree build over folders of one patient per file
// (5,000 to 40,000 files), whose time should grow with the files; and the
// folder scan over 20 deflated files that inflate to 100 MB each past their
// frame, against 20 small deflated files and 20 plain files of the first kind
// (bench/run-deflated-scan).
// Data: tools/make-sample-study OUT --slices 5000 --size 64, made on first use
// under bench-data/fileset-5000 of the build tree (or $HALVORA_BENCH_DATA);
// the patient folders are written by this program under bench-data/patients-N.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"
#include "bench/BenchElements.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/DeflatedDataSet.h"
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
        nImages = tree.GetPatients().empty()
            ? 0
            : tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0]->GetImages().size();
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
        benchmark::DoNotOptimize(tree.GetPatients().size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlices);
}
BENCHMARK(BM_DicomdirRead5000)->Unit(benchmark::kMillisecond);

// ---- one patient per file -------------------------------------------------

// The preamble, "DICM" and a meta group of the transfer syntax alone.
QByteArray MetaGroup(const char* pszTransferSyntax)
{
    QByteArray file(128, '\0');
    file += "DICM";
    Element(file, 0x0002, 0x0010, "UI", pszTransferSyntax);
    return file;
}

// An 8 x 8 CT image of its own patient, study and series.
QByteArray PatientFile(int n)
{
    const QByteArray number = QByteArray::number(n);
    const QByteArray root = "1.2.826.0.1.3680043.9.7433.77.";
    QByteArray file = MetaGroup("1.2.840.10008.1.2.1");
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
        nPatients = tree.GetPatients().size();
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

// The bytes, then nZeros zeros, as raw deflate; with bLast false flushed to a
// byte boundary with the window forgotten, so that another raw stream may
// follow as its rest.
QByteArray RawDeflate(const QByteArray& bytes, uint64_t nZeros, bool bLast)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    std::string chunk(1 << 16, '\0');
    const auto pump = [&](const char* p, uint64_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.data(), qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(bytes.constData(), uint64_t(bytes.size()), Z_NO_FLUSH);
    for (uint64_t n = nZeros; n > 0;) {
        const uint64_t nNow = std::min<uint64_t>(n, uint64_t(zeros.size()));
        pump(zeros.constData(), nNow, Z_NO_FLUSH);
        n -= nNow;
    }
    pump(nullptr, 0, bLast ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    return out;
}

// A 256 x 256 8-bit frame with its header, and after it a private element of
// nTail zeros; without the meta group.
QByteArray FrameDataSet(int n, uint32_t nTail)
{
    QByteArray b;
    Element(b, 0x0008, 0x0018, "UI", "1.2.3.7." + QByteArray::number(n));
    Element(b, 0x0008, 0x0060, "CS", "OT");
    Element(b, 0x0010, 0x0010, "PN", "DEFLATED");
    Element(b, 0x0010, 0x0020, "LO", "D1");
    Element(b, 0x0020, 0x000D, "UI", "1.2.3.7");
    Element(b, 0x0020, 0x000E, "UI", "1.2.3.7.1");
    Element(b, 0x0020, 0x0013, "IS", QByteArray::number(n + 1));
    AppendMonochromeModule(b, 256, 8);
    AppendLongHeader(b, 0x7FE0, 0x0010, "OB", 256 * 256);
    b += QByteArray(256 * 256, '\x40');
    if (nTail > 0) {
        Element(b, 0x7FE1, 0x0010, "LO", "TAIL");
        AppendLongHeader(b, 0x7FE1, 0x1010, "OB", nTail);
    }
    return b;
}

// bench-data/deflated-MODE: 20 files of a frame each, deflated (mode 0),
// deflated with 100 MB of zeros after the frame (1), or plain with those
// zeros (2, sparse files); empty when they cannot be written.
QString DeflatedFolder(int nMode)
{
    constexpr int kFiles = 20;
    constexpr uint32_t kTail = 100u << 20;
    const std::filesystem::path dir = BenchDataDir() / ("deflated-" + std::to_string(nMode));
    const QString folder = QString::fromStdString(dir.string()) + '/';
    if (QFile::exists(folder + QString::asprintf("D%02d", kFiles - 1)))
        return folder;
    if (!QDir().mkpath(folder))
        return QString();
    const QByteArray zeros = nMode == 1 ? RawDeflate(QByteArray(), kTail, true) : QByteArray();
    for (int n = 0; n < kFiles; ++n) {
        QFile file(folder + QString::asprintf("D%02d", n));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        bool bWritten = false;
        if (nMode == 0)
            bWritten
                = file.write(MetaGroup("1.2.840.10008.1.2.1.99") + RawDeflate(FrameDataSet(n, 0), 0, true))
                > 0;
        else if (nMode == 1)
            bWritten = file.write(MetaGroup("1.2.840.10008.1.2.1.99")
                           + RawDeflate(FrameDataSet(n, kTail), 0, false) + zeros)
                > 0;
        else
            bWritten = file.write(MetaGroup("1.2.840.10008.1.2.1") + FrameDataSet(n, kTail)) > 0
                && file.resize(file.size() + kTail);
        if (!bWritten)
            return QString();
    }
    return folder;
}

// New DICOMDIR up to the tree over the 20 files of DeflatedFolder(mode); the
// bytes inflated per scan beside the time.
void BM_FolderScanDeflated(benchmark::State& state)
{
    const QString folder = DeflatedFolder(int(state.range(0)));
    if (folder.isEmpty()) {
        state.SkipWithError("the files could not be written");
        return;
    }
    size_t nImages = 0;
    const uint64_t nInflatedBefore = InflatedByteCount();
    for (auto _ : state) {
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        nImages = tree.GetPatients().empty()
            ? 0
            : tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0]->GetImages().size();
    }
    if (nImages != 20)
        state.SkipWithError("the tree does not hold every file");
    state.counters["inflated_KB_per_file"]
        = double(InflatedByteCount() - nInflatedBefore) / double(state.iterations()) / 20.0 / 1024.0;
}
BENCHMARK(BM_FolderScanDeflated)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
