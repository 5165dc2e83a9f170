// What the program makes of the memory it finds: the available figure (from
// the machine, or from a fake /proc and /sys tree given as the argument) and
// what it does with a 2 GB series, through the program's own decisions: the
// series' load mode, the decode budget of one of its files and of all its
// frames at once. bench/run-memory-figures runs it over the usual containers.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "imaging/DecodeBudget.h"
#include "platform/AvailableMemory.h"
#include "study/MCSeriesVolume.h"

namespace {

QString g_strRoot;

std::optional<uint64_t> Available()
{
    return ReadMemoryFigures(g_strRoot).available;
}

QString Megabytes(std::optional<uint64_t> nBytes)
{
    return nBytes ? QString::number(*nBytes >> 20) + " MB" : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_strRoot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    SetDecodeMemoryQuery(&Available);
    const std::optional<uint64_t> available = Available();
    std::printf("available: %s\n", qPrintable(Megabytes(available)));

    // 2 GB as the loader counts a series: 1170 slices of 512 x 512 at 16 bits,
    // each file with its header (the decoded frame, its display copy, the file).
    const uint64_t nFrameBytes = 512 * 512 * 2;
    const uint64_t nFileEstimate = 512 * 512 * 5 + nFrameBytes + 1024;
    const uint64_t nFiles = 1170;
    const uint64_t nSeries = nFiles * nFileEstimate;
    QString strNotice;
    const std::optional<double> availableMB
        = available ? std::optional<double>(double(*available) / 1048576.0) : std::nullopt;
    const bool bSaving = SeriesNeedsMemorySaving(nSeries, availableMB, &strNotice);
    std::printf("2 GB series (%llu files of 512 x 512, estimate %llu MB): %s\n", (unsigned long long)nFiles,
        (unsigned long long)(nSeries >> 20), bSaving ? "memory-saving mode" : "loaded whole");
    if (bSaving)
        std::printf("  the user is told: \"%s\"\n", qPrintable(strNotice));
    QString strReason;
    std::printf("  one file decoded at load (0.5 MB): %s\n",
        FitsDecodeBudget(1, nFrameBytes, &strReason) ? "fits" : qPrintable("refused: " + strReason));
    strReason.clear();
    std::printf("  all its frames in one file decoded at load (%llu MB): %s\n",
        (unsigned long long)((nFiles * nFrameBytes) >> 20),
        FitsDecodeBudget(nFiles, nFrameBytes, &strReason) ? "fits" : qPrintable("refused: " + strReason));
    return 0;
}
