// Files whose data sets are nothing but elements, each read by one road of
// the program in this process, whose address space may grow by LIMIT MB
// (RLIMIT_AS, as the hostile-file tests limit their children): the seconds
// the read took, the peak resident size and how it ended.
//
//   deflated-256  392 KB deflated, inflating to 256 MB of empty private
//                 elements (32 million)
//   deflated-16   the same shape, 16 MB inflated
//   plain-64      64 MB of the same elements, not compressed (8 million)
//   dicomdir-200  a DICOMDIR with 200 private sequences of 400 KB after its
//                 records (51,200 empty elements each; 80 MB)
//
// Roads: scan (New DICOMDIR's folder scan of a folder holding the file
// alone), load (the file loaded with its frames decoded, as a series load
// reads each file), dicomdir (Open DICOMDIR: the file read as a directory,
// then its tree).
//
// usage: halvora-elements-bench write DIR
//        halvora-elements-bench CASE ROAD DIR [LIMIT_MB]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

#include "bench/BenchElements.h"
#include "bench/BenchMemory.h"
#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"
#include "study/CDicomDir.h"

namespace {

QByteArray Part10(const char* pszTransferSyntax, const char* pszSopClass, const QByteArray& dataSet)
{
    QByteArray meta;
    Element(meta, 0x0002, 0x0002, "UI", pszSopClass);
    Element(meta, 0x0002, 0x0010, "UI", pszTransferSyntax);
    QByteArray file(128, '\0');
    file += "DICM";
    Element(file, 0x0002, 0x0000, "UL", UL(uint32_t(meta.size())));
    return file + meta + dataSet;
}

// nCount zero-length (0009,1000) LO elements.
QByteArray EmptyElements(uint64_t nCount)
{
    QByteArray one;
    Element(one, 0x0009, 0x1000, "LO", QByteArray());
    return one.repeated(qsizetype(nCount));
}

// A raw deflate stream of nRepeats copies of the chunk: the chunk is deflated
// once and flushed with the window forgotten, so each copy is the same bytes.
QByteArray DeflateRepeated(const QByteArray& chunk, int nRepeats)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(chunk.size()))) + 64, '\0');
    auto pump = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        return out.left(out.size() - qsizetype(z.avail_out));
    };
    const QByteArray block = pump(chunk, Z_FULL_FLUSH);
    const QByteArray last = pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    QByteArray stream = block.repeated(nRepeats) + last;
    if (stream.size() % 2)
        stream += '\0';
    return stream;
}

QByteArray DeflatedElements(int nMegabytes)
{
    const QByteArray stream = DeflateRepeated(EmptyElements(1 << 17), nMegabytes);
    return Part10("1.2.840.10008.1.2.1.99", "1.2.840.10008.5.1.4.1.1.7", stream);
}

QByteArray DicomdirWithSequences(int nSequences, uint32_t nElements)
{
    QByteArray body;
    Element(body, 0x0004, 0x1130, "CS", "ELEMENTS");
    Element(body, 0x0004, 0x1200, "UL", UL(0));
    Element(body, 0x0004, 0x1202, "UL", UL(0));
    Element(body, 0x0004, 0x1212, "US", US(0));
    QByteArray patient;
    Element(patient, 0x0004, 0x1400, "UL", UL(0));
    Element(patient, 0x0004, 0x1410, "US", US(0xFFFF));
    Element(patient, 0x0004, 0x1420, "UL", UL(0));
    Element(patient, 0x0004, 0x1430, "CS", "PATIENT");
    Element(patient, 0x0010, 0x0010, "PN", "ELEMENTS");
    AppendLongHeader(body, 0x0004, 0x1220, "SQ", uint32_t(patient.size() + 8));
    Append16(body, 0xFFFE);
    Append16(body, 0xE000);
    Append32(body, uint32_t(patient.size()));
    body += patient;
    Element(body, 0x0009, 0x0010, "LO", "ELEMENTS");
    const QByteArray elements = EmptyElements(nElements);
    for (int i = 0; i < nSequences; ++i) {
        AppendLongHeader(body, 0x0009, uint16_t(0x1000 + i), "SQ", uint32_t(elements.size() + 8));
        Append16(body, 0xFFFE);
        Append16(body, 0xE000);
        Append32(body, uint32_t(elements.size()));
        body += elements;
    }
    return Part10("1.2.840.10008.1.2.1", "1.2.840.10008.1.3.10", body);
}

bool WriteCase(const QString& dir, const char* pszCase, const QByteArray& bytes)
{
    const QString folder = dir + '/' + pszCase + '/';
    QDir().mkpath(folder);
    QFile file(folder + (std::strcmp(pszCase, "dicomdir-200") == 0 ? "DICOMDIR" : "FILE"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    std::printf("%-14s %9.0f KB\n", pszCase, double(bytes.size()) / 1024.0);
    return true;
}

uint64_t AddressSpace()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return uint64_t(line.mid(7).trimmed().split(' ').value(0).toLongLong()) * 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        const bool bOk = WriteCase(dir, "deflated-256", DeflatedElements(256))
            && WriteCase(dir, "deflated-16", DeflatedElements(16))
            && WriteCase(dir, "plain-64",
                Part10("1.2.840.10008.1.2.1", "1.2.840.10008.5.1.4.1.1.7", EmptyElements(8u << 20)))
            && WriteCase(dir, "dicomdir-200", DicomdirWithSequences(200, 51200));
        return bOk ? 0 : 1;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s write DIR | CASE ROAD DIR [LIMIT_MB]\n", argv[0]);
        return 2;
    }
    const QByteArray road = argv[2];
    const QString folder = QString::fromLocal8Bit(argv[3]) + '/' + argv[1] + '/';
    const QString path = folder + (std::strcmp(argv[1], "dicomdir-200") == 0 ? "DICOMDIR" : "FILE");
    if (argc > 4) {
        const rlimit limit{rlim_t(AddressSpace() + (uint64_t(std::atoll(argv[4])) << 20)), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
    }
    QElapsedTimer clock;
    clock.start();
    QString strOutcome;
    bool bNotListed = false;
    if (road == "scan") {
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        bNotListed = !tree.HasPatient();
        strOutcome = bNotListed ? QStringLiteral("not listed: ") : QStringLiteral("listed");
    } else if (road == "load") {
        CDicomFile file;
        strOutcome = file.LoadFile(path, true) ? QStringLiteral("loaded")
                                               : QStringLiteral("not loaded: ") + file.GetLoadError();
    } else if (road == "dicomdir") {
        CDicomFile dicomdir;
        CDicomDir tree;
        if (!dicomdir.OpenDirectory(path))
            strOutcome = QStringLiteral("not read (%1): %2")
                             .arg(dicomdir.IsMemoryRefusal() ? "memory" : "other", dicomdir.GetReadError());
        else
            strOutcome = tree.LoadFromDicomdir(folder, dicomdir)
                ? QStringLiteral("read, tree built")
                : QStringLiteral("read, tree refused (memory)");
    } else {
        return 2;
    }
    const double dSeconds = double(clock.elapsed()) / 1000.0;
    const double dPeakMB = PeakResidentMB();
    if (bNotListed) {
        // Why the scan left the file out: its header read, once the figures are taken.
        CDicomHeader header;
        header.OpenHeader(path);
        strOutcome += header.GetReadError();
    }
    std::printf("%-13s %-9s %7.2f s  peak %6.0f MB  %s\n", argv[1], road.constData(), dSeconds, dPeakMB,
        qPrintable(strOutcome));
    return 0;
}
