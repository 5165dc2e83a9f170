// Loads one series folder the way the program opens a series (the tree of its
// files first, then MCSeriesVolume::OpenDicomDirSeries, timed alone), or reads
// every file of it once with read(), and prints one line of figures:
//   <mode> seconds=<s> bytes=<decoded or read bytes> frames=<n> maxrss=<kB> workers=<n>
// Each configuration runs in a process of its own, so the peak resident size
// (getrusage) is that of the one load. bench/run-series-load runs them side by
// side.
//
// usage: halvora-load-bench read FOLDER
//        halvora-load-bench load FOLDER WORKERS

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/MCSeriesVolume.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long MaxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QStringList FilesOf(const QString& folder)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

int ReadAll(const QStringList& paths)
{
    std::vector<char> buffer(4 << 20);
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const QString& path : paths) {
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            return 1;
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            total += uint64_t(n);
        }
        close(fd);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("read seconds=%.6f bytes=%llu frames=%lld maxrss=%ld workers=1\n", seconds,
        static_cast<unsigned long long>(total), static_cast<long long>(paths.size()), MaxRssKb());
    return 0;
}

int Load(const QStringList& paths, int workers)
{
    CFileNames names;
    for (const QString& path : paths)
        names.AddUnique(path);
    MCSeriesVolume volume;
    volume.m_dicomDir.AddFiles(names, QString());
    volume.SetMemoryQuery([] { return 1.0e9; });
    volume.SetLoadWorkers(workers);
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = volume.OpenDicomDirSeries(0, 0, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!loaded)
        return 1;
    uint64_t bytes = 0;
    for (uint32_t p = 0; p < volume.m_nFrames; ++p) {
        const MCImage* image = volume.GetFrame(p)->m_pLayer->m_pImage;
        if (image != nullptr && image->GetRawImage() != nullptr)
            bytes += uint64_t(image->GetWidth()) * image->GetHeight() * (image->GetRawImage()->nBitsPerPixel / 8);
    }
    std::printf("load seconds=%.6f bytes=%llu frames=%u maxrss=%ld workers=%d\n", seconds,
        static_cast<unsigned long long>(bytes), volume.m_nFrames, MaxRssKb(), volume.GetLoadWorkers());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "read")
        return ReadAll(FilesOf(QString::fromLocal8Bit(argv[2])));
    if (argc >= 4 && QByteArray(argv[1]) == "load")
        return Load(FilesOf(QString::fromLocal8Bit(argv[2])), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: halvora-load-bench read FOLDER | load FOLDER WORKERS\n");
    return 2;
}
