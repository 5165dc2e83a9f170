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
// usage: halvora-load-bench read FOLDER WORKERS [--pause SECONDS]
//            every file into its place in one fresh mapping of their total
//            size, in huge pages where the system offers them on request (as
//            the series' frame arena has them)
//        halvora-load-bench read-small-pages FOLDER WORKERS [--pause SECONDS]
//            the same without asking for huge pages
//        halvora-load-bench load FOLDER WORKERS [memory-saving] [--pause SECONDS]
//            (the workers started first, as the program has them by the
//            time a user opens a series)
//        halvora-load-bench warm MEGABYTES [FOLDER]
//            touches that much fresh memory in huge pages on a thread per
//            processor and ends, untimed: run just before a measured process,
//            it hands that process memory the machine has lately used (see
//            bench::TouchFreshMemory); with FOLDER its files are read after
//            it, so that every measured read finds them in the page cache
//            (this machine's reclaim takes back pages it finds cold)
// With --pause the process waits that long before the timed part, as a user
// who has just started the program reads the series list before opening it.

#include "bench/load/FreshRead.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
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
#include <fcntl.h>
#include <sys/mman.h>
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

int ReadAll(const QStringList& paths, int workers, bool hugePages)
{
    std::vector<uint64_t> offsets(size_t(paths.size()) + 1, 0);
    for (qsizetype i = 0; i < paths.size(); ++i)
        offsets[size_t(i) + 1] = offsets[size_t(i)] + uint64_t(QFileInfo(paths[i]).size());
    const uint64_t total = offsets.back();
    if (total == 0)
        return 1;
    bench::Usage before;
    std::chrono::steady_clock::time_point start;
    char* base = nullptr;
    const auto started = [&] {
        before = bench::UsageNow();
        start = std::chrono::steady_clock::now();
        base = bench::MapFresh(total, hugePages);
    };
    const auto readFile = [&](size_t i) {
        if (base == nullptr)
            return false;
        const int fd = open(QFile::encodeName(paths[qsizetype(i)]).constData(), O_RDONLY | O_CLOEXEC);
        char* out = base + offsets[i];
        uint64_t left = offsets[i + 1] - offsets[i];
        while (fd >= 0 && left > 0) {
            const ssize_t n = ::read(fd, out, left);
            if (n <= 0)
                break;
            out += n;
            left -= uint64_t(n);
        }
        if (fd >= 0)
            close(fd);
        return fd >= 0 && left == 0;
    };
    const bool read = bench::OnThreads(workers, size_t(paths.size()), readFile, started);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!read)
        return 1;
    bench::PrintFigures(
        hugePages ? "read" : "read-small-pages", seconds, before, total, paths.size(), workers);
    munmap(base, total);
    return 0;
}

int Load(const QStringList& paths, int workers, bool memorySaving, double dPause)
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
    const bench::Usage before = bench::UsageNow();
    g_start = std::chrono::steady_clock::now();
    SetStepRecorder(&RecordStep);
    const bool loaded = volume.OpenDicomDirSeries(0, 0, 0).IsLoaded();
    SetStepRecorder(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    if (!loaded)
        return 1;
    for (size_t i = 0; i < std::min(g_nSteps.load(), g_steps.size()); ++i)
        std::printf("step %s|%.2f\n", g_steps[i].pszName, g_steps[i].dMs);
    uint64_t bytes = 0;
    for (uint32_t p = 0; p < volume.GetFrameCount(); ++p) {
        const MCImage* image = volume.GetFrame(p)->m_pLayer->m_pImage;
        if (image != nullptr && image->GetRawImage() != nullptr)
            bytes += uint64_t(image->GetWidth()) * image->GetHeight()
                * (image->GetRawImage()->nBitsPerPixel / 8);
    }
    bench::PrintFigures(memorySaving ? "load-memory-saving" : "load", seconds, before, bytes,
        volume.GetFrameCount(), volume.GetLoadWorkers());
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
        const QByteArray mode(argv[1]);
        const QStringList paths = FilesOf(QString::fromLocal8Bit(argv[2]));
        const int workers = std::max(1, std::atoi(argv[3]));
        bool memorySaving = false;
        double pause = 0.0;
        for (int i = 4; i < argc; ++i) {
            if (QByteArray(argv[i]) == "memory-saving")
                memorySaving = true;
            else if (QByteArray(argv[i]) == "--pause" && i + 1 < argc)
                pause = std::atof(argv[++i]);
        }
        if (mode == "read" || mode == "read-small-pages") {
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            return ReadAll(paths, workers, mode == "read");
        }
        if (mode == "load")
            return Load(paths, workers, memorySaving, pause);
    }
    std::fprintf(stderr,
        "usage: halvora-load-bench read|read-small-pages|load FOLDER WORKERS [memory-saving] [--pause S]\n"
        "       halvora-load-bench warm MEGABYTES [FOLDER]\n");
    return 2;
}
