// What the records of a DICOMDIR and the files and frames of a loaded series
// take in memory besides their pixels, measured by the allocator (mallinfo2:
// bytes in use, all arenas), beside what the program estimates for them
// before it builds them. The DICOMDIR holds one patient, study and series
// and N IMAGE records naming one 8 x 8 file; the series is opened in both
// load modes.
//
// Each line also gives the seconds the step took; the DICOMDIR read also the
// peak resident size of the process after it. With "read" only the DICOMDIR
// is read (a read refused for the memory, as under a limit set with prlimit
// --as, says so).
//
// usage: halvora-records-bench [N [read]]   (N IMAGE records, 20000 by default)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchElements.h"
#include "bench/BenchMemory.h"
#include "dicom/CDicomHeader.h"
#include "study/CDicomDir.h"
#include "study/FileSetMemory.h"
#include "study/MCSeriesVolume.h"

namespace {

QByteArray Part10(const QByteArray& sopClass, const QByteArray& body)
{
    QByteArray meta;
    Element(meta, 0x0002, 0x0002, "UI", sopClass);
    Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    QByteArray file(128, '\0');
    file += "DICM";
    Element(file, 0x0002, 0x0000, "UL", UL(uint32_t(meta.size())));
    return file + meta + body;
}

QByteArray Image()
{
    QByteArray b;
    Element(b, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    Element(b, 0x0008, 0x0018, "UI", "1.2.3.4.5");
    Element(b, 0x0008, 0x0060, "CS", "OT");
    Element(b, 0x0010, 0x0010, "PN", "RECORDS");
    Element(b, 0x0010, 0x0020, "LO", "R1");
    Element(b, 0x0020, 0x000D, "UI", "1.2.3.4");
    Element(b, 0x0020, 0x000E, "UI", "1.2.3.4.1");
    Element(b, 0x0020, 0x0013, "IS", "1");
    AppendSmallImage(b);
    return Part10("1.2.840.10008.5.1.4.1.1.7", b);
}

QByteArray Record(const char* type, const QByteArray& more)
{
    QByteArray item;
    Element(item, 0x0004, 0x1400, "UL", UL(0));
    Element(item, 0x0004, 0x1410, "US", US(0xFFFF));
    Element(item, 0x0004, 0x1420, "UL", UL(0));
    Element(item, 0x0004, 0x1430, "CS", type);
    item += more;
    QByteArray b;
    Append16(b, 0xFFFE);
    Append16(b, 0xE000);
    Append32(b, uint32_t(item.size()));
    return b + item;
}

QByteArray Dicomdir(int nImages)
{
    QByteArray patient, study, series, image;
    Element(patient, 0x0010, 0x0010, "PN", "RECORDS");
    Element(patient, 0x0010, 0x0020, "LO", "R1");
    Element(study, 0x0008, 0x0020, "DA", "20200101");
    Element(study, 0x0020, 0x000D, "UI", "1.2.3.4");
    Element(series, 0x0008, 0x0060, "CS", "OT");
    Element(series, 0x0020, 0x000E, "UI", "1.2.3.4.1");
    Element(image, 0x0004, 0x1500, "CS", "IM1");
    Element(image, 0x0004, 0x1510, "UI", "1.2.840.10008.5.1.4.1.1.7");
    Element(image, 0x0004, 0x1511, "UI", "1.2.3.4.5");
    Element(image, 0x0004, 0x1512, "UI", "1.2.840.10008.1.2.1");
    Element(image, 0x0020, 0x0013, "IS", "1");
    QByteArray items = Record("PATIENT", patient) + Record("STUDY", study) + Record("SERIES", series);
    const QByteArray imageRecord = Record("IMAGE", image);
    items.reserve(items.size() + qsizetype(nImages) * imageRecord.size());
    for (int i = 0; i < nImages; ++i)
        items += imageRecord;
    QByteArray body;
    Element(body, 0x0004, 0x1130, "CS", "RECORDS");
    Element(body, 0x0004, 0x1200, "UL", UL(0));
    Element(body, 0x0004, 0x1202, "UL", UL(0));
    Element(body, 0x0004, 0x1212, "US", US(0));
    Append16(body, 0x0004);
    Append16(body, 0x1220);
    body.append("SQ", 2);
    Append16(body, 0);
    Append32(body, uint32_t(items.size()));
    return Part10("1.2.840.10008.1.3.10", body + items);
}

QElapsedTimer g_clock;

void Line(const char* what, uint64_t nMeasured, uint64_t nEstimated, int nCount)
{
    std::printf("%-34s measured %8.0f B  estimated %8.0f B  (%.2f)  %6.2f s\n", what,
        double(nMeasured) / nCount, double(nEstimated) / nCount,
        nMeasured ? double(nEstimated) / double(nMeasured) : 0.0, double(g_clock.restart()) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int nImages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const bool bReadOnly = argc > 2 && QByteArray(argv[2]) == "read";
    QTemporaryDir dir;
    const QString folder = dir.path() + '/';
    {
        QFile image(folder + "IM1");
        QFile dicomdir(folder + "DICOMDIR");
        if (!image.open(QIODevice::WriteOnly) || !dicomdir.open(QIODevice::WriteOnly))
            return 1;
        image.write(Image());
        dicomdir.write(Dicomdir(nImages));
    }
    std::printf("%d IMAGE records naming one 8 x 8 file\n", nImages);
    g_clock.start();
    uint64_t nBefore = HeapInUse();
    auto pDicomdir = std::make_unique<CDicomHeader>();
    if (!pDicomdir->OpenDirectory(folder + "DICOMDIR")) {
        std::printf("DICOMDIR read refused (%s): %s; peak resident %.0f MB\n",
            pDicomdir->IsMemoryRefusal() ? "memory" : "not memory", qPrintable(pDicomdir->GetReadError()),
            PeakResidentMB());
        return 2;
    }
    const uint64_t nParsed = HeapInUse() - nBefore;
    Line("DICOMDIR read, per record", nParsed, 0, nImages + 3);
    std::printf("  file %.1f MB, peak resident after the read %.0f MB\n",
        double(QFile(folder + "DICOMDIR").size()) / 1048576.0, PeakResidentMB());
    if (bReadOnly)
        return 0;
    nBefore = HeapInUse();
    CDicomDir tree;
    tree.LoadFromDicomdir(folder, *pDicomdir);
    Line(
        "tree of the records, per record", HeapInUse() - nBefore, DicomdirTreeBytes(*pDicomdir), nImages + 3);
    pDicomdir.reset();

    for (const bool bSaving : {false, true}) {
        g_clock.restart();
        MCSeriesVolume volume;
        volume.GetDicomDir().Copy(tree);
        volume.SetMemorySaving(bSaving);
        volume.SetMemoryQuery([] { return std::optional<double>(1.0e6); });
        CDicomDirSeries& series = *volume.GetDicomDir().GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
        series.ComputeMemoryEstimate();
        const MSeriesMemoryNeed need = SeriesMemoryNeed(series);
        // Read on this thread: workers prepare their arenas while the load
        // runs, which the heap's figures would count or not by chance.
        volume.SetLoadWorkers(1);
        g_clock.restart();
        nBefore = HeapInUse();
        const MCSeriesLoadResult result = volume.OpenDicomDirSeries(0, 0, 0);
        if (!result.IsLoaded())
            return 3;
        const uint64_t nLoaded = HeapInUse() - nBefore;
        Line(bSaving ? "memory-saving load, per file" : "load, per file", nLoaded,
            bSaving ? need.nMemorySaving : need.nNormal, nImages);
    }
    return 0;
}
