// A crafted file through the image loader: 80 KB declaring 1,000 RLE frames of
// 16,000 x 16,000 pixels (256 MB each), loaded in each of the three load modes
// (0 every frame at load, 1 deferred with frame 0 asked for, 2 the first frame
// only). Each load must fail in milliseconds without allocating the frames: the
// peak resident size of the process is reported beside the time.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <memory>

#include <sys/resource.h>

#include "imaging/CDicomFile.h"

namespace {

void Append16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void Append32(QByteArray& b, uint32_t v)
{
    Append16(b, uint16_t(v & 0xFFFF));
    Append16(b, uint16_t(v >> 16));
}

// An explicit VR little endian element with a 2-byte length.
void Element(QByteArray& b, uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
{
    Append16(b, group);
    Append16(b, element);
    b.append(vr, 2);
    Append16(b, uint16_t(value.size()));
    b += value;
}

QByteArray US(uint16_t v)
{
    QByteArray b;
    Append16(b, v);
    return b;
}

QByteArray HugeRleFile()
{
    QByteArray file(128, '\0');
    file += "DICM";
    Element(file, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.5", 20));
    Element(file, 0x0008, 0x0060, "CS", "OT");
    Element(file, 0x0028, 0x0002, "US", US(1));
    Element(file, 0x0028, 0x0004, "CS", "MONOCHROME2 ");
    Element(file, 0x0028, 0x0008, "IS", "1000");
    Element(file, 0x0028, 0x0010, "US", US(16000));
    Element(file, 0x0028, 0x0011, "US", US(16000));
    Element(file, 0x0028, 0x0100, "US", US(8));
    Element(file, 0x0028, 0x0101, "US", US(8));
    Element(file, 0x0028, 0x0102, "US", US(7));
    Append16(file, 0x7FE0);
    Append16(file, 0x0010);
    file.append("OB\0\0", 4);
    Append32(file, 0xFFFFFFFF);
    auto item = [&](const QByteArray& value) {
        Append16(file, 0xFFFE);
        Append16(file, 0xE000);
        Append32(file, uint32_t(value.size()));
        file += value;
    };
    item(QByteArray()); // the offset table
    QByteArray fragment(64, '\0');
    fragment[0] = 1; // one segment, at byte 64
    fragment[4] = 64;
    for (int i = 0; i < 5; ++i)
        fragment.append(char(0x81)).append(char(0x07));
    for (int frame = 0; frame < 1000; ++frame)
        item(fragment);
    Append16(file, 0xFFFE);
    Append16(file, 0xE0DD);
    Append32(file, 0);
    return file;
}

const QString& HugeRlePath()
{
    static const QString path = [] {
        const QString folder = QDir::tempPath() + QStringLiteral("/halvora-bench-hostile/");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("rle-huge.dcm"));
        if (file.open(QIODevice::WriteOnly))
            file.write(HugeRleFile());
        return file.fileName();
    }();
    return path;
}

double PeakResidentMB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_HostileRleLoad(benchmark::State& state)
{
    const QString& path = HugeRlePath();
    bool bImage = false;
    for (auto _ : state) {
        CDicomFile file;
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(file.LoadFile(path, true));
            break;
        case 1:
            if (file.LoadFileDeferred(path))
                bImage = file.GetFrameImage(0) != nullptr;
            break;
        default:
            if (file.LoadFirstFrame(path))
                bImage = file.GetFrameImage(0) != nullptr;
            break;
        }
    }
    state.counters["image"] = bImage ? 1 : 0;
    state.counters["file_KB"] = double(QFile(path).size()) / 1024.0;
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_HostileRleLoad)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
