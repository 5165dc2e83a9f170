// The first load of one series folder in a fresh process, the way the program
// opens a series (the tree of its files and its load workers first, as the
// program has them by the time a user opens a series, then
// MCSeriesVolume::OpenDicomDirSeries, timed alone), or the honest limit of
// that load: a read() of every file of it into fresh memory on as many
// threads, started before the clock too. Prints one line of figures:
//   <mode> seconds=<s> bytes=<decoded or read bytes> frames=<n> maxrss=<kB>
//          faults=<minor page faults while timed> workers=<n>
// Each configuration runs in a process of its own, so the peak resident size
// is that of the one load or read. bench/run-open-study
// and bench/run-series-load run them side by side.
//
// usage: halvora-load-bench read FOLDER WORKERS [--pattern P] [--pause SECONDS]
//            every file into its place in one fresh mapping of their total
//            size, in huge pages where the system offers them on request (as
//            the series' frame arena has them); each file read as P says:
//              whole   one read() of the whole file (the default)
//              header  an 8 KB header window first, then the rest straight
//                      into its place, as the program reads a file
//              chunks  reads of 128 KB, one after the other
//            With the series on the disk these differ: how a file is read
//            decides how the kernel's read-ahead splits it into requests,
//            and how many of them are in flight at once.
//        halvora-load-bench read-small-pages FOLDER WORKERS [--pattern P] [--pause SECONDS]
//            the same without asking for huge pages
//        halvora-load-bench load FOLDER WORKERS [memory-saving] [--pause SECONDS] [--limit MB]
//            (the workers started first, as the program has them by the
//            time a user opens a series; with --limit the address space may
//            grow by MB from then on, and undecoded= counts the files whose
//            frames the load could not decode)
//        halvora-load-bench warm MEGABYTES [FOLDER]
//            touches that much fresh memory in huge pages on a thread per
//            processor and ends, untimed: run just before a measured process,
//            it hands that process memory the machine has lately used (see
//            bench::TouchFreshMemory); with FOLDER its files are read after
//            it, so that every measured read finds them in the page cache
//            (this machine's reclaim takes back pages it finds cold)
// WORKERS 0 stands for the program's own number of load workers on this
// machine. With --pause the process waits that long before the timed part,
// as a user who has just started the program reads the series list before
// opening it. The read and load modes also print the read requests the
// series' disk completed while timed (requests=, and kb= read by them; the
// whole disk's, other processes' included).

#include "bench/load/FreshRead.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "platform/AvailableMemory.h"
#include "platform/StepMarks.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/MCSeriesVolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The named steps of the load (platform/StepMarks.h), in ms from its start.
struct Step {
    const char* pszName = nullptr;
    double dMs = 0.0;
};
std::array<Step, 32> g_steps;
std::atomic<size_t> g_nSteps{0};
std::chrono::steady_clock::time_point g_start;

void RecordStep(const char* pszStep)
{
    const double dMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
    const size_t n = g_nSteps.fetch_add(1);
    if (n < g_steps.size())
        g_steps[n] = {pszStep, dMs};
}

QStringList FilesOf(const QString& folder)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// Reads every file once, for the page cache.
void CacheFiles(const QStringList& paths)
{
    std::vector<char> buffer(1 << 20);
    for (const QString& path : paths) {
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) { }
        close(fd);
    }
}

// The read requests a disk has completed, and the sectors they read.
struct DiskReads {
    unsigned long long nRequests = 0;
    unsigned long long nSectors = 0;
};

// What the disk (or partition) that holds path has read so far: its
// /sys/dev/block/MAJOR:MINOR/stat; zeros when it is unknown.
DiskReads DiskReadsOf(const QString& path)
{
    struct stat st { };
    DiskReads reads;
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return reads;
    std::ifstream file("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":"
        + std::to_string(minor(st.st_dev)) + "/stat");
    unsigned long long nMerged = 0;
    file >> reads.nRequests >> nMerged >> reads.nSectors;
    return file ? reads : DiskReads{};
}

std::string DiskFigures(const DiskReads& before, const DiskReads& after)
{
    return "requests=" + std::to_string(after.nRequests - before.nRequests)
        + " kb=" + std::to_string((after.nSectors - before.nSectors) / 2);
}

enum class ReadPattern { Whole, Header, Chunks };

constexpr size_t kHeaderWindow = 8 * 1024; // CDicomByteSource's first window
constexpr size_t kChunk = 128 * 1024;

// Reads n bytes at offset into out, each read() at most nMost bytes.
bool ReadSpan(int fd, char* out, uint64_t offset, uint64_t n, uint64_t nMost)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, size_t(std::min(n, nMost)), off_t(offset));
        if (got <= 0)
            return false;
        out += got;
        offset += uint64_t(got);
        n -= uint64_t(got);
    }
    return true;
}

// One file into out, its nSize bytes read the pattern's way.
bool ReadFileInto(int fd, char* out, uint64_t nSize, ReadPattern pattern)
{
    switch (pattern) {
    case ReadPattern::Whole:
        return ReadSpan(fd, out, 0, nSize, nSize);
    case ReadPattern::Chunks:
        return ReadSpan(fd, out, 0, nSize, kChunk);
    case ReadPattern::Header: {
        // The window is a buffer of its own, copied from, as the reader's is.
        char window[kHeaderWindow];
        const uint64_t nWindow = std::min<uint64_t>(nSize, kHeaderWindow);
        if (!ReadSpan(fd, window, 0, nWindow, nWindow))
            return false;
        std::memcpy(out, window, size_t(nWindow));
        return ReadSpan(fd, out + nWindow, nWindow, nSize - nWindow, nSize);
    }
    }
    return false;
}

const char* PatternName(ReadPattern pattern)
{
    switch (pattern) {
    case ReadPattern::Whole:
        return "whole";
    case ReadPattern::Header:
        return "header";
    case ReadPattern::Chunks:
        return "chunks";
    }
    return "?";
}

int ReadAll(const QStringList& paths, int workers, bool hugePages, ReadPattern pattern)
{
    std::vector<uint64_t> offsets(size_t(paths.size()) + 1, 0);
    for (qsizetype i = 0; i < paths.size(); ++i)
        offsets[size_t(i) + 1] = offsets[size_t(i)] + uint64_t(QFileInfo(paths[i]).size());
    const uint64_t total = offsets.back();
    if (total == 0)
        return 1;
    bench::Usage before;
    DiskReads disk;
    std::chrono::steady_clock::time_point start;
    char* base = nullptr;
    const auto started = [&] {
        disk = DiskReadsOf(paths[0]);
        before = bench::UsageNow();
        start = std::chrono::steady_clock::now();
        base = bench::MapFresh(total, hugePages);
    };
    const auto readFile = [&](size_t i) {
        if (base == nullptr)
            return false;
        const int fd = open(QFile::encodeName(paths[qsizetype(i)]).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool bRead = ReadFileInto(fd, base + offsets[i], offsets[i + 1] - offsets[i], pattern);
        close(fd);
        return bRead;
    };
    const bool read = bench::OnThreads(workers, size_t(paths.size()), readFile, started);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!read)
        return 1;
    bench::PrintFigures(hugePages ? "read" : "read-small-pages", seconds, before, total, paths.size(),
        workers, DiskFigures(disk, DiskReadsOf(paths[0])));
    munmap(base, total);
    return 0;
}

// The VmSize of this process in bytes (0 when unknown).
uint64_t AddressSpace()
{
    return ParseMeminfoField(ReadSmallFile(QStringLiteral("/proc/self/status")), "VmSize").value_or(0);
}

int Load(const QStringList& paths, int workers, bool memorySaving, double dPause, uint64_t nLimitBytes)
{
    CFileNames names;
    for (const QString& path : paths)
        names.AddUnique(path);
    MCSeriesVolume volume;
    volume.GetDicomDir().AddFiles(names, QString());
    volume.SetMemoryQuery([memorySaving] { return memorySaving ? 0.0 : 1.0e9; });
    volume.SetLoadWorkers(workers);
    // The workers wait from the program's start, their memory ready.
    volume.PrepareLoadWorkers();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(dPause, 0.2)));
    // The address space may grow by so much from here, the workers up.
    if (nLimitBytes > 0) {
        const rlimit limit{rlim_t(AddressSpace() + nLimitBytes), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 1;
    }
    const DiskReads disk = DiskReadsOf(paths[0]);
    const bench::Usage before = bench::UsageNow();
    g_start = std::chrono::steady_clock::now();
    SetStepRecorder(&RecordStep);
    const MCSeriesLoadResult result = volume.OpenDicomDirSeries(0, 0, 0);
    const bool loaded = result.IsLoaded();
    SetStepRecorder(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    const DiskReads diskAfter = DiskReadsOf(paths[0]);
    if (!loaded)
        return 1;
    for (size_t i = 0; i < std::min(g_nSteps.load(), g_steps.size()); ++i)
        std::printf("step %s|%.2f\n", g_steps[i].pszName, g_steps[i].dMs);
    // Files the load could not decode (before a frame is asked for: that
    // decodes it again).
    int nUndecoded = 0;
    for (uint32_t i = 0; i < volume.GetFileCount(); ++i) {
        const QString strError = volume.GetFile(i)->GetFrameError();
        if (!strError.isEmpty())
            std::fprintf(stderr, "undecoded %s: %s\n", qPrintable(volume.GetFile(i)->GetFilePath()),
                qPrintable(strError));
        nUndecoded += strError.isEmpty() ? 0 : 1;
    }
    uint64_t bytes = 0;
    int nDecoded = 0;
    for (uint32_t p = 0; p < volume.GetFrameCount(); ++p) {
        // A frame that was not decoded may have no layer.
        const MCFrame* frame = volume.GetFrame(p);
        const MCImage* image
            = frame != nullptr && frame->GetLayer() ? frame->GetLayer()->GetImage() : nullptr;
        if (image != nullptr && image->GetRawImage() != nullptr) {
            bytes += uint64_t(image->GetWidth()) * image->GetHeight()
                * (image->GetRawImage()->nBitsPerPixel / 8);
            ++nDecoded;
        }
    }
    bench::PrintFigures(memorySaving ? "load-memory-saving" : "load", seconds, before, bytes,
        volume.GetFrameCount(), volume.GetLoadWorkers(),
        DiskFigures(disk, diskAfter) + " undecoded=" + std::to_string(nUndecoded)
            + " decoded-frames=" + std::to_string(nDecoded));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "warm") {
        const bool touched = bench::TouchFreshMemory(size_t(std::max(1L, std::atol(argv[2]))));
        // The files last: the touch can take most of a second, and this
        // machine's reclaim drops page-cache pages it finds cold meanwhile.
        if (argc == 4)
            CacheFiles(FilesOf(QString::fromLocal8Bit(argv[3])));
        return touched ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    if (argc >= 4) {
        QByteArray mode(argv[1]);
        const QStringList paths = FilesOf(QString::fromLocal8Bit(argv[2]));
        // 0: as many as the program's load workers.
        const int workers = std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : MCSeriesVolume().GetLoadWorkers();
        bool memorySaving = false;
        double pause = 0.0;
        uint64_t limit = 0;
        ReadPattern pattern = ReadPattern::Whole;
        bool bKnown = true;
        for (int i = 4; i < argc && bKnown; ++i) {
            if (QByteArray(argv[i]) == "memory-saving")
                memorySaving = true;
            else if (QByteArray(argv[i]) == "--pause" && i + 1 < argc)
                pause = std::atof(argv[++i]);
            else if (QByteArray(argv[i]) == "--limit" && i + 1 < argc)
                limit = uint64_t(std::max(0LL, std::atoll(argv[++i]))) << 20;
            else if (QByteArray(argv[i]) == "--pattern" && i + 1 < argc) {
                const QByteArray name(argv[++i]);
                bKnown = false;
                for (ReadPattern p : {ReadPattern::Whole, ReadPattern::Header, ReadPattern::Chunks})
                    if (name == PatternName(p)) {
                        pattern = p;
                        bKnown = true;
                    }
            }
        }
        if (paths.isEmpty())
            return 1;
        if (!bKnown)
            mode.clear();
        if (mode == "read" || mode == "read-small-pages") {
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            return ReadAll(paths, workers, mode == "read", pattern);
        }
        if (mode == "load")
            return Load(paths, workers, memorySaving, pause, limit);
    }
    std::fprintf(stderr,
        "usage: halvora-load-bench read|read-small-pages FOLDER WORKERS [--pattern whole|header|chunks] "
        "[--pause S]\n"
        "       halvora-load-bench load FOLDER WORKERS [memory-saving] [--pause S] [--limit MB]\n"
        "       halvora-load-bench warm MEGABYTES [FOLDER]\n");
    return 2;
}
