// Crafted and broken files through the image loader: memory and time bounded
// by the file rather than by its header, and every frame left without an image
// with its reason.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "CodecCases.h"
#include "CraftedJpeg2000.h"
#include "DataSetBuilder.h"
#include "RleFragment.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/FrameArena.h"
#include "support/DeflateBytes.h"
#include "support/MemoryLimit.h"
#include "tests/dicom/DicomBytes.h"

using namespace halvora::test;

namespace {

using Bytes = std::vector<uint8_t>;

// The available memory the loader sees while the object lives.
class ScopedMemory {
public:
    explicit ScopedMemory(MDecodeMemoryQuery query)
        : m_previous(SetDecodeMemoryQuery(query))
    {
    }
    ~ScopedMemory() { SetDecodeMemoryQuery(m_previous); }
    ScopedMemory(const ScopedMemory&) = delete;
    ScopedMemory& operator=(const ScopedMemory&) = delete;

private:
    MDecodeMemoryQuery m_previous;
};

std::optional<uint64_t> OneTerabyte()
{
    return uint64_t(1) << 40;
}
std::optional<uint64_t> EightGigabytes()
{
    return uint64_t(8) << 30;
}
std::optional<uint64_t> EighteenMegabytes()
{
    return uint64_t(18) << 20;
}

QString WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = ScratchDir("hostile-frames-" + name) + name + ".dcm";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A Part 10 file of 8- or 16-bit grey frames: the image elements, then the
// pixel data as native bytes or as fragments after an empty offset table.
DicomBytes GreyFile(const char* transferSyntax, int rows, int columns, int bits, const char* frames)
{
    DicomBytes d = DicomBytes::Part10(transferSyntax);
    d.Text(0x0008, 0x0060, "CS", "OT");
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", frames);
    d.US(0x0028, 0x0010, uint16_t(rows)).US(0x0028, 0x0011, uint16_t(columns));
    d.US(0x0028, 0x0100, uint16_t(bits))
        .US(0x0028, 0x0101, uint16_t(bits))
        .US(0x0028, 0x0102, uint16_t(bits - 1));
    return d;
}

DicomBytes& Fragments(DicomBytes& d, const std::vector<Bytes>& fragments)
{
    d.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0);
    for (const Bytes& fragment : fragments)
        d.Item(uint32_t(fragment.size()))
            .Raw(QByteArray(reinterpret_cast<const char*>(fragment.data()), qsizetype(fragment.size())));
    d.SequenceEnd();
    return d;
}

// One PackBits segment of n bytes of the value v, in runs of 128.
Bytes Plane(size_t n, uint8_t v)
{
    Bytes segment;
    for (; n >= 128; n -= 128)
        segment.insert(segment.end(), {0x81, v});
    if (n > 0)
        segment.insert(segment.end(), {uint8_t(1 - int(n)), v});
    return segment;
}

Bytes StreamBytes(const QByteArray& b)
{
    return Bytes(reinterpret_cast<const uint8_t*>(b.constData()),
        reinterpret_cast<const uint8_t*>(b.constData()) + b.size());
}

// A grey 8-bit JPEG stream of size x size written by Qt's encoder (IJG),
// with a DRI of the given interval before its first scan when that is set,
// and extra scans before its EOI: copies of its first scan's header with no
// data.
Bytes QtJpegStream(int size, bool progressive, int extraScans = 0, int restartInterval = 0)
{
    QImage image(size, size, QImage::Format_Grayscale8);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.scanLine(y)[x] = uint8_t(x * 7 + y * 3);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    Bytes out = StreamBytes(bytes);
    // The segments up to the first SOS.
    size_t sos = 2;
    while (sos + 4 <= out.size() && out[sos + 1] != 0xDA)
        sos += 2 + (size_t(out[sos + 2]) << 8 | out[sos + 3]);
    if (sos + 4 > out.size() || out.size() < 2) {
        ADD_FAILURE() << "no scan in Qt's stream";
        return out;
    }
    const Bytes header(out.begin() + ptrdiff_t(sos),
        out.begin() + ptrdiff_t(sos + 2 + (size_t(out[sos + 2]) << 8 | out[sos + 3])));
    out.pop_back(); // EOI
    out.pop_back();
    for (int i = 0; i < extraScans; ++i)
        out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), {0xFF, 0xD9});
    if (restartInterval > 0)
        out.insert(out.begin() + ptrdiff_t(sos),
            {0xFF, 0xDD, 0x00, 0x04, uint8_t(restartInterval >> 8), uint8_t(restartInterval)});
    return out;
}

bool HasImage(const CDicomFile& file, uint32_t i)
{
    return file.PeekFrameImage(i) != nullptr;
}

} // namespace

// The series preview decodes the first frame and nothing else: a second frame
// that is cut short, or that would decode, is left alone.
TEST(HostileFrames, LoadFirstFrameDecodesTheFirstFrameOnly)
{
    DicomBytes native = GreyFile("1.2.840.10008.1.2.1", 4, 4, 8, "2");
    native.Header(0x7FE0, 0x0010, "OB", 24).Raw(QByteArray(24, '\x40'));
    for (const QString& path :
        {WriteFile("short-second", native.Bytes()), FixtureFile("codecs/SC_rgb_rle_2frame.dcm")}) {
        SCOPED_TRACE(path.toStdString());
        CDicomFile file;
        ASSERT_TRUE(file.LoadFirstFrame(path)) << file.GetLoadError().toStdString();
        EXPECT_TRUE(HasImage(file, 0));
        EXPECT_FALSE(HasImage(file, 1));
        EXPECT_NE(file.GetFrameImage(0), nullptr);
    }
}

// A compressed stream whose own header disagrees with Rows, Columns or Samples
// per Pixel gets no buffer: the reason names both, and a frame the data set
// describes rightly still decodes.
TEST(HostileFrames, CompressedStreamsMustSayWhatTheDataSetSays)
{
    const ScopedMemory memory(&OneTerabyte);
    struct Row {
        const char* name;
        const char* stream; // codec case whose frame 0 is used
        const char* transferSyntax;
        int rows, columns, bits, samples;
        const char* photometric;
        const char* reason; // empty: decodes
        int components = 0, precision = 0; // the J2K stream's SIZ rewritten; 0: as it is
    } rows[] = {
        {"J2K larger than its stream", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 4000, 4000, 16, 1,
            "MONOCHROME2",
            "the JPEG 2000 codestream is 64 x 64 with 1 component, the data set says 4000 x 4000 with 1 "
            "component"},
        {"J2K wider than its stream", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 64, 65, 16, 1,
            "MONOCHROME2", "the JPEG 2000 codestream is 64 x 64"},
        {"JP2 file", "GDCMJ2K_TextGBR", "1.2.840.10008.1.2.4.90", 400, 400, 8, 3, "RGB",
            "the fragment is not a JPEG 2000 codestream"},
        {"JPEG larger than its stream", "CT_small_e1", "1.2.840.10008.1.2.4.70", 4000, 4000, 16, 1,
            "MONOCHROME2",
            "the JPEG stream is 128 x 128 with 1 component, the data set says 4000 x 4000 with 1 component"},
        {"JPEG colour as grey", "SC_rgb_jpeg_dcmtk", "1.2.840.10008.1.2.4.50", 100, 100, 8, 1, "MONOCHROME2",
            "the JPEG stream is 100 x 100 with 3 components, the data set says 100 x 100 with 1 component"},
        {"J2K of 16384 components as grey", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 64, 64, 16, 1,
            "MONOCHROME2",
            "the JPEG 2000 codestream is 64 x 64 with 16384 components, the data set says 64 x 64 with 1 "
            "component",
            16384},
        {"J2K of 4096 components as colour", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 64, 64, 8, 3,
            "RGB",
            "the JPEG 2000 codestream is 64 x 64 with 4096 components, the data set says 64 x 64 with 3 "
            "components",
            4096},
        {"J2K deeper than allocated", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 64, 64, 16, 1,
            "MONOCHROME2", "the JPEG 2000 codestream has samples of 24 bits, the data set allocates 16", 1,
            24},
        {"J2K as described", "MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", 64, 64, 16, 1, "MONOCHROME2",
            ""},
        {"JPEG as described", "SC_rgb_jpeg_dcmtk", "1.2.840.10008.1.2.4.50", 100, 100, 8, 3, "RGB", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MCodecCase c = CodecCase(row.stream);
        CDicomFile file;
        DataSetBuilder(file)
            .Text(0x0002, 0x0010, row.transferSyntax)
            .Image(row.rows, row.columns, row.bits, row.samples, row.photometric)
            .Fragments({StreamBytes(row.components > 0
                    ? Jpeg2000WithComponents(c.FrameStream(0), row.components, row.precision)
                    : c.FrameStream(0))})
            .Finish();
        file.BuildFrameImages();
        if (*row.reason == '\0') {
            EXPECT_NE(file.GetFrameImage(0), nullptr) << file.GetFrameError().toStdString();
            EXPECT_EQ(file.GetFrameError(), QString());
            continue;
        }
        EXPECT_EQ(file.GetFrameImage(0), nullptr);
        EXPECT_TRUE(file.GetFrameError().startsWith(QLatin1String(row.reason)))
            << file.GetFrameError().toStdString();
        MMallocPtr<uint8_t> buffer;
        uint32_t length = 0;
        const bool j2k = QByteArray(row.transferSyntax).endsWith(".90");
        EXPECT_FALSE(j2k ? file.DecodeJpeg2000SingleFrame(0, &buffer, &length)
                         : file.DecodeJpegSingleFrame(0, &buffer, &length));
        EXPECT_FALSE(buffer);
    }
}

// A file of 80 KB declaring 1,000 RLE frames of 16,000 x 16,000 pixels, and one
// of 10 real 1024 x 1024 frames: before anything is decoded the frames are held
// against the memory (all of them when they are decoded at load, one when
// frames are decoded on demand), and a segment that cannot fill its plane gets
// no buffer.
TEST(HostileFrames, FramesAreHeldAgainstTheMemoryInEveryLoadMode)
{
    DicomBytes huge = GreyFile("1.2.840.10008.1.2.5", 16000, 16000, 8, "1000");
    Fragments(huge,
        std::vector<Bytes>(
            1000, RleFragment({{0x81, 0x07, 0x81, 0x07, 0x81, 0x07, 0x81, 0x07, 0x81, 0x07}})));
    ASSERT_LT(huge.Size(), 100 * 1024);
    const QString hugePath = WriteFile("rle-huge", huge.Bytes());

    DicomBytes real = GreyFile("1.2.840.10008.1.2.5", 1024, 1024, 16, "10");
    Fragments(
        real, std::vector<Bytes>(10, RleFragment({Plane(1024 * 1024, 0x01), Plane(1024 * 1024, 0x02)})));
    const QString realPath = WriteFile("rle-real", real.Bytes());

    enum class Mode { kDecodeAtLoad, kDeferred, kFirstFrame };
    struct Row {
        const char* name;
        QString path;
        MDecodeMemoryQuery memory;
        Mode mode;
        const char* loadError; // the load fails with it
        const char* frameError; // else frame 0 fails with it; both empty: frame 0 decodes
    } rows[] = {
        {"huge, decoded at load", hugePath, &EightGigabytes, Mode::kDecodeAtLoad,
            "1000 frame(s) of 244 MB need 244141 MB, 8192 MB are available", ""},
        {"huge, deferred", hugePath, &EightGigabytes, Mode::kDeferred, "",
            "an RLE segment is too short for its share of the frame"},
        {"huge, first frame", hugePath, &EightGigabytes, Mode::kFirstFrame, "",
            "an RLE segment is too short for its share of the frame"},
        {"huge, deferred, little memory", hugePath, &EighteenMegabytes, Mode::kDeferred, "",
            "1 frame(s) of 244 MB need 244 MB, 18 MB are available"},
        {"real, decoded at load", realPath, &EighteenMegabytes, Mode::kDecodeAtLoad,
            "10 frame(s) of 2 MB need 20 MB, 18 MB are available", ""},
        {"real, deferred", realPath, &EighteenMegabytes, Mode::kDeferred, "", ""},
        {"real, first frame", realPath, &EighteenMegabytes, Mode::kFirstFrame, "", ""},
        {"real, decoded at load, enough memory", realPath, &EightGigabytes, Mode::kDecodeAtLoad, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedMemory memory(row.memory);
        CDicomFile file;
        bool loaded = false;
        switch (row.mode) {
        case Mode::kDecodeAtLoad:
            loaded = file.LoadFile(row.path, true);
            break;
        case Mode::kDeferred:
            loaded = file.LoadFileDeferred(row.path);
            break;
        case Mode::kFirstFrame:
            loaded = file.LoadFirstFrame(row.path);
            break;
        }
        if (*row.loadError != '\0') {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(file.GetLoadError(), QLatin1String(row.loadError));
            EXPECT_EQ(file.GetFrameImageCount(), 0u);
            continue;
        }
        ASSERT_TRUE(loaded) << file.GetLoadError().toStdString();
        const MCImage* image = file.GetFrameImage(0);
        EXPECT_EQ(file.GetFrameError(), QLatin1String(row.frameError));
        if (*row.frameError != '\0') {
            EXPECT_EQ(image, nullptr);
        } else {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(image->GetPixels())[0], 0x0102);
        }
    }
}

std::optional<uint64_t> SixtyMegabytes()
{
    return uint64_t(60) << 20;
}

// 100 native frames of 512 x 512 x 16 bits (50 MB) with a Pixel Aspect Ratio
// of 9\1: decoded at load, every frame is resized to 512 x 4608 beside its
// original, 451 MB at the peak. The load holds them as they will be kept: at
// a figure of 60 MB, or in a child whose address space may grow by less than
// they take, it ends with both figures before anything is resized; with room
// enough every frame is 512 x 4608 with the stored value.
TEST(HostileFrames, FramesAreHeldAsThePixelAspectRatioKeepsThem)
{
    constexpr int kSize = 512;
    constexpr int kFrames = 100;
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0060, "CS", "OT");
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", "100");
    d.US(0x0028, 0x0010, kSize).US(0x0028, 0x0011, kSize).Text(0x0028, 0x0034, "IS", "9\\1");
    d.US(0x0028, 0x0100, 16).US(0x0028, 0x0101, 16).US(0x0028, 0x0102, 15);
    d.Header(0x7FE0, 0x0010, "OW", uint32_t(kFrames) * kSize * kSize * 2)
        .Raw(QByteArray("\x02\x01", 2).repeated(kFrames * kSize * kSize));
    const QString path = WriteFile("aspect-9-1", d.Bytes());
    const struct {
        const char* name;
        MDecodeMemoryQuery memory; // null: the machine's (the child's limit)
        uint64_t nGrowthMiB;
        const char* loadError; // the load fails with a message starting so; empty: it loads
    } rows[] = {
        {"a figure of 60 MB", &SixtyMegabytes, 1024, "100 frame(s) of 5 MB need 451 MB, 60 MB are available"},
        {"room for the originals only", nullptr, 256, "100 frame(s) of 5 MB need 451 MB, "},
        {"room enough", nullptr, 1024, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MLimitedRun run = RunUnderMemoryLimit(row.nGrowthMiB << 20, [&] {
            const std::optional<ScopedMemory> memory = row.memory != nullptr
                ? std::optional<ScopedMemory>(std::in_place, row.memory)
                : std::nullopt;
            CDicomFile file;
            const bool bLoaded = file.LoadFile(path, true);
            if (*row.loadError != '\0') {
                if (!bLoaded && file.GetLoadError().startsWith(QLatin1String(row.loadError)))
                    return 0;
                std::fprintf(stderr, "%s\n", qPrintable(file.GetLoadError()));
                return 1;
            }
            if (!bLoaded || file.GetFrameImageCount() != kFrames)
                return 2;
            for (uint32_t i = 0; i < kFrames; ++i) {
                const MCImage* image = file.GetFrameImage(i);
                if (image == nullptr || image->GetRawImage() == nullptr || image->GetWidth() != kSize
                    || image->GetHeight() != 9 * kSize)
                    return 3;
                const auto* samples = reinterpret_cast<const uint16_t*>(image->GetPixels());
                if (samples[0] != 0x0102 || samples[size_t(9 * kSize) * kSize - 1] != 0x0102)
                    return 4;
            }
            return 0;
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0) << "1: load error, 2: not loaded, 3: a frame not 512 x 4608, 4: samples";
    }
}

std::atomic<uint64_t> g_nFigureMiB{0};

std::optional<uint64_t> TheFigure()
{
    return g_nFigureMiB.load() << 20;
}

// A 2048 x 2048 JPEG 2000 frame of 4 x 4 code-blocks (a decoder of about
// 180 MB), refused for memory, decodes on the same object once the memory is
// there: a refusal for memory is not remembered as a failure, whether the
// frame was refused at load, when it was first asked for, or because the
// thread that asked may not wait. The decoder is named with one figure
// whether its check or its reservation refused it.
TEST(HostileFrames, AFrameRefusedForMemoryDecodesWhenMemoryComesBack)
{
    const QString path = FixtureFile("j2kseries/blocks4/IMG00");
    const ScopedMemory memory(&TheFigure);
    const struct {
        const char* name;
        bool bDeferred;
        uint64_t nFigureMiB;
        // Held by another thread while the frame is asked for by a thread
        // that may not wait.
        uint64_t nHeldElsewhereMiB;
        const char* available; // what the refusal names as left
    } rows[] = {
        {"deferred, 100 MB", true, 100, 0, "92 MB are available"},
        {"decoded at load, 100 MB", false, 100, 0, "92 MB are available"},
        {"deferred, 400 MB beside a decoder of 300 MB, not waiting", true, 400, 300, "100 MB are available"},
    };
    QString strNeed;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_nFigureMiB = row.nFigureMiB;
        std::atomic<bool> bHeld{false}, bRelease{false};
        std::thread holder([&] {
            MDecodeReservation decoder;
            if (row.nHeldElsewhereMiB > 0) {
                EXPECT_TRUE(FitsDecoderBudget(row.nHeldElsewhereMiB << 20, "the decoder", nullptr, &decoder));
            }
            bHeld = true;
            while (!bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!bHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CDicomFile file;
        {
            std::optional<MDecodeWithoutWaiting> withoutWaiting;
            if (row.nHeldElsewhereMiB > 0)
                withoutWaiting.emplace();
            EXPECT_TRUE(row.bDeferred ? file.LoadFileDeferred(path) : file.LoadFile(path, true));
            EXPECT_EQ(file.GetFrameImage(0), nullptr);
            EXPECT_EQ(file.GetFrameImage(0), nullptr);
        }
        const QString strError = file.GetFrameError();
        EXPECT_TRUE(strError.startsWith("the JPEG 2000 decoder needs ")) << strError.toStdString();
        EXPECT_TRUE(strError.endsWith(QLatin1String(row.available))) << strError.toStdString();
        if (strNeed.isEmpty())
            strNeed = strError.section(QLatin1Char(','), 0, 0);
        EXPECT_EQ(strError.section(QLatin1Char(','), 0, 0), strNeed);
        bRelease = true;
        holder.join();
        g_nFigureMiB = 8192;
        const MCImage* image = file.GetFrameImage(0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), 2048);
        const auto* samples = reinterpret_cast<const uint16_t*>(image->GetPixels());
        for (const auto& [x, y] : {std::pair{0, 0}, {1000, 7}, {2047, 2047}})
            EXPECT_EQ(samples[size_t(y) * 2048 + size_t(x)], (x * 3 + y * 5) % 4096);
    }
}

// Number of Frames beyond what the pixel data holds: the frame count is cut to
// the frames that are there, and the file says so. Frames read straight into
// their blocks (16 bits, into a frame arena) keep to the same: a frame cut
// short is not read.
TEST(HostileFrames, DeclaredFramesAreCutToThePixelData)
{
    DicomBytes native = GreyFile("1.2.840.10008.1.2.1", 4, 4, 8, "50000000");
    native.Header(0x7FE0, 0x0010, "OB", 32).Raw(QByteArray(16, '\x10') + QByteArray(16, '\x20'));
    DicomBytes native16 = GreyFile("1.2.840.10008.1.2.1", 3, 3, 16, "50000000");
    native16.Header(0x7FE0, 0x0010, "OW", 46)
        .Raw(QByteArray(18, '\x10') + QByteArray(18, '\x20') + QByteArray(10, '\x30'));
    DicomBytes rle = GreyFile("1.2.840.10008.1.2.5", 1, 4, 8, "50000000");
    Fragments(rle, {RleFragment({{0xFD, 0x07}})});
    const struct {
        const char* name;
        QString path;
        uint32_t frames;
        uint8_t firstBytes[2]; // of each frame's pixels
    } files[] = {
        {"native", WriteFile("native-frames", native.Bytes()), 2, {0x10, 0x20}},
        {"native 16-bit", WriteFile("native16-frames", native16.Bytes()), 2, {0x10, 0x20}},
        {"RLE", WriteFile("rle-frames", rle.Bytes()), 1, {0x07, 0}},
    };
    for (const bool bArena : {false, true})
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + (bArena ? " into an arena" : ""));
            MFrameArenaPtr pArena = bArena ? MCFrameArena::Create(1 << 20) : nullptr;
            CDicomFile atLoad;
            ASSERT_TRUE(atLoad.LoadFile(f.path, true, pArena.get())) << atLoad.GetLoadError().toStdString();
            EXPECT_EQ(atLoad.GetNumberOfFrames(), int32_t(f.frames));
            EXPECT_EQ(atLoad.GetFrameImageCount(), f.frames);
            EXPECT_EQ(atLoad.GetFrameError(),
                QStringLiteral("the data set declares 50000000 frame(s), its pixel data holds %1")
                    .arg(f.frames));
            for (uint32_t i = 0; i < f.frames; ++i) {
                const MCImage* image = atLoad.GetFrameImage(i);
                ASSERT_NE(image, nullptr) << i;
                EXPECT_EQ(image->GetPixels()[0], f.firstBytes[i]) << i;
            }
            CDicomFile deferred;
            ASSERT_TRUE(deferred.LoadFileDeferred(f.path));
            EXPECT_EQ(deferred.GetFrameImageCount(), f.frames);
        }
}

// A Number of Frames that is not a positive integer, or is empty, counts
// nothing: the frames the pixel data holds are shown, and the file names the
// value as written. An empty one declares no count for the frames to fall
// short of: the file says nothing while every frame is whole, and names it
// when the pixel data ends inside a frame (beyond the pad byte of an odd
// length).
TEST(HostileFrames, NumberOfFramesThatCountsNothingLeavesItToThePixelData)
{
    const struct {
        const char* frames;
        const char* notice; // empty: none
        uint32_t held = 2; // frames in the pixel data
        int extra = 0; // bytes of a further frame after them
        int size = 4; // rows and columns of a frame
    } rows[] = {
        {"-1", "the data set declares \"-1\" frame(s), its pixel data holds 2"},
        {"NaN", "the data set declares \"NaN\" frame(s), its pixel data holds 2"},
        {"inf", "the data set declares \"inf\" frame(s), its pixel data holds 2"},
        {"0x10", "the data set declares \"0x10\" frame(s), its pixel data holds 2"},
        {"1.5", "the data set declares \"1.5\" frame(s), its pixel data holds 2"},
        {"0", "the data set declares \"0\" frame(s), its pixel data holds 2"},
        {"1e30", "the data set declares \"1e30\" frame(s), its pixel data holds 2"},
        {"99999999999", "the data set declares \"99999999999\" frame(s), its pixel data holds 2"},
        {"", "", 3},
        {"  ", "", 3},
        {"", "the data set declares \"\" frame(s), its pixel data holds 3", 3, 8},
        {"", "the data set declares \"\" frame(s), its pixel data holds 1", 1, 2},
        {"", "", 3, 1, 3}, // frames of 9 bytes, padded to an even length
        {"", "", 1},
        {" +2", ""},
        {"2", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.frames + "\" over " + std::to_string(row.held) + " and "
            + std::to_string(row.extra) + " byte(s)");
        DicomBytes d = GreyFile("1.2.840.10008.1.2.1", row.size, row.size, 8, row.frames);
        QByteArray pixels;
        for (uint32_t i = 0; i < row.held; ++i)
            pixels += QByteArray(row.size * row.size, char(0x10 * (i + 1)));
        pixels += QByteArray(row.extra, '\x7F');
        d.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
        const QString path = WriteFile("frame-count", d.Bytes());
        CDicomFile atLoad;
        ASSERT_TRUE(atLoad.LoadFile(path, true)) << atLoad.GetLoadError().toStdString();
        EXPECT_EQ(atLoad.GetNumberOfFrames(), int32_t(row.held));
        EXPECT_EQ(atLoad.GetFrameError(), QString::fromLatin1(row.notice));
        ASSERT_EQ(atLoad.GetFrameImageCount(), row.held);
        for (uint32_t i = 0; i < row.held; ++i) {
            const MCImage* image = atLoad.GetFrameImage(i);
            ASSERT_NE(image, nullptr) << i;
            EXPECT_EQ(image->GetPixels()[0], 0x10 * (i + 1)) << i;
        }
        CDicomFile deferred;
        ASSERT_TRUE(deferred.LoadFileDeferred(path));
        EXPECT_EQ(deferred.GetFrameImageCount(), row.held);
        EXPECT_EQ(deferred.GetFrameError(), QString::fromLatin1(row.notice));
    }
}

// A frame left without an image says why: the transfer syntax, the sample depth,
// the stream; a file whose frames all decode says nothing.
TEST(HostileFrames, FramesWithoutAnImageSayWhy)
{
    Bytes damaged = StreamBytes(CodecCase("MR_small_jp2klossless").FrameStream(0));
    damaged.resize(damaged.size() / 2);
    CDicomFile cut;
    DataSetBuilder(cut)
        .Text(0x0002, 0x0010, "1.2.840.10008.1.2.4.90")
        .Image(64, 64, 16, 1, "MONOCHROME2")
        .Fragments({damaged})
        .Finish();
    cut.BuildFrameImages();
    EXPECT_EQ(cut.GetFrameImage(0), nullptr);
    EXPECT_FALSE(cut.GetFrameError().isEmpty());

    const struct {
        QString path;
        const char* error;
    } files[] = {
        {CodecCase("MR_small_jpeg_ls_lossless").File(".dcm"),
            "its transfer syntax is not supported (JPEG-LS Lossless)"},
        {CodecCase("SC_rgb_rle_16bit").File(".dcm"), "RLE of this sample depth is not supported"},
        // 32-bit grey: once sent down the 8-bit road, which read past its bytes.
        {PydicomFile("test_files/rtdose_1frame.dcm"), "Bits Allocated 32 is not decoded"},
        {CodecCase("MR_small").File(".dcm"), ""},
        {CodecCase("SC_rgb_rle_2frame").File(".dcm"), ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path.toStdString());
        for (bool deferred : {false, true}) {
            CDicomFile file;
            const QString& path = f.path;
            ASSERT_TRUE(deferred ? file.LoadFileDeferred(path) : file.LoadFile(path, true));
            EXPECT_EQ(file.GetFrameImage(0) == nullptr, *f.error != '\0');
            EXPECT_EQ(file.GetFrameError(), QLatin1String(f.error));
        }
    }
}

// Each compressed transfer syntax reaches its own decoder, in a load that
// decodes every frame and in a deferred one: a fragment of zeros fails the
// check of the JPEG, JPEG 2000 or RLE decoder with that decoder's reason;
// JPEG-LS has no decoder, and its frames say so.
TEST(HostileFrames, EachCompressionReachesItsDecoder)
{
    const struct {
        const char* uid;
        const char* reason;
    } rows[] = {
        {"1.2.840.10008.1.2.4.50", "the JPEG stream has no frame header"},
        {"1.2.840.10008.1.2.4.64", "the JPEG stream has no frame header"},
        {"1.2.840.10008.1.2.4.70", "the JPEG stream has no frame header"},
        {"1.2.840.10008.1.2.4.90", "the fragment is not a JPEG 2000 codestream"},
        {"1.2.840.10008.1.2.4.91", "the fragment is not a JPEG 2000 codestream"},
        {"1.2.840.10008.1.2.5", "the segment count does not match the frame"},
        {"1.2.840.10008.1.2.4.80", "its transfer syntax is not supported (JPEG-LS Lossless)"},
        {"1.2.840.10008.1.2.4.81", "its transfer syntax is not supported (JPEG-LS Lossy)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid);
        DicomBytes d = GreyFile(row.uid, 8, 8, 8, "1");
        const QString path = WriteFile("syntax", Fragments(d, {Bytes(64, 0)}).Bytes());
        for (const bool bDeferred : {false, true}) {
            CDicomFile file;
            ASSERT_TRUE(bDeferred ? file.LoadFileDeferred(path) : file.LoadFile(path, true));
            EXPECT_EQ(file.GetFrameImage(0), nullptr);
            EXPECT_EQ(file.GetFrameError(), QLatin1String(row.reason));
        }
    }
}

// Declarations of gigabytes, in files of a few kilobytes or sparse files of
// 4 GB, loaded in every load mode by a child whose memory may grow by 1 GB:
// each load ends with its message (naming the figures), none is killed; a
// deflated frame before 4 GB of zeros opens.
TEST(HostileFrames, HugeDeclarationsEndWithAMessageUnderOneGigabyte)
{
    constexpr uint32_t kHuge = 0xFFFFFFF0;
    const QString dir = ScratchDir("hostile-huge");

    DicomBytes j2k = GreyFile("1.2.840.10008.1.2.4.90", 64, 64, 16, "1");
    Fragments(
        j2k, {StreamBytes(Jpeg2000WithComponents(CodecCase("MR_small_jp2klossless").FrameStream(0), 16384))});
    const QString j2kPath = WriteFile("j2k-16384-components", j2k.Bytes());

    // 2048 x 2048 in 2 x 2 precincts in a few hundred bytes, its COD behind a
    // marker OpenJPEG does not know whose length points into the COD: OpenJPEG
    // reads on to the COD.
    const MJ2kCoding dense{2048, 2048, 5, 1, 1, 0, 0, 8, 2};
    DicomBytes hidden = GreyFile("1.2.840.10008.1.2.4.90", 2048, 2048, 8, "1");
    Fragments(hidden,
        {Jpeg2000Codestream(dense,
            Jpeg2000Bytes({{0xFF, 0x7A, 0x00, 0x06}, Jpeg2000Cod(dense), Jpeg2000Qcd(dense)}),
            Jpeg2000TilePart({}, {}, 0, 1))});
    const QString hiddenPath = WriteFile("j2k-cod-behind-unknown", hidden.Bytes());

    // Two frames of 32768 x 32768 x 16 bits in a Pixel Data of 4 GB (a hole).
    DicomBytes native = GreyFile("1.2.840.10008.1.2.1", 32768, 32768, 16, "2");
    native.Header(0x7FE0, 0x0010, "OW", kHuge);
    const QString nativePath = dir + "native-4gb.dcm";

    // A private OB value of 4 GB (a hole) before an ordinary 64 x 64 image.
    DicomBytes privateHead = DicomBytes::Part10("1.2.840.10008.1.2.1");
    privateHead.Text(0x0008, 0x0060, "CS", "OT").Text(0x0009, 0x0010, "LO", "HOSTILE");
    privateHead.Header(0x0009, 0x1010, "OB", kHuge);
    DicomBytes privateTail;
    privateTail.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2");
    privateTail.US(0x0028, 0x0010, 64).US(0x0028, 0x0011, 64);
    privateTail.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7);
    privateTail.Header(0x7FE0, 0x0010, "OB", 64 * 64).Raw(QByteArray(64 * 64, '\x20'));
    const QString privatePath = dir + "private-4gb.dcm";

    // A deflated 64 x 64 image whose data set runs on after its frame with a
    // private value of 4 GB of zeros (4 MB of stream): its frame is read
    // without inflating the rest.
    DicomBytes deflatedBody;
    deflatedBody.Raw(privateTail.Bytes()).Text(0x7FE1, 0x0010, "LO", "HOSTILE");
    deflatedBody.Header(0x7FE1, 0x1010, "OB", kHuge);
    const QString deflatedPath = WriteFile("deflated-4gb-after-the-frame",
        DicomBytes::Part10("1.2.840.10008.1.2.1.99")
            .Raw(Deflate(deflatedBody.Bytes(), 0, false, false) + DeflatedZeros(kHuge))
            .Bytes());

    if (!WriteSparseFile(nativePath, native.Bytes(), kHuge, QByteArray())
        || !WriteSparseFile(privatePath, privateHead.Bytes(), kHuge, privateTail.Bytes()))
        GTEST_SKIP() << "no sparse files here";

    enum class Mode { kDecodeAtLoad, kDeferred, kFirstFrame };
    struct Row {
        const char* name;
        QString path;
        const char* loadError; // the load fails with a message starting so
        const char* frameError; // else frame 0 fails so; both empty: frame 0 decodes
    } rows[] = {
        {"J2K of 16384 components", j2kPath, "",
            "the JPEG 2000 codestream is 64 x 64 with 16384 components, the data set says 64 x 64 with 1 "
            "component"},
        {"COD behind an unknown marker", hiddenPath, "",
            "the JPEG 2000 codestream needs 2828 MB of coding structures for 4194304 samples"},
        {"native frame of 2 GB", nativePath, "1 frame(s) of 2048 MB need 2048 MB, ", ""},
        {"private value of 4 GB", privatePath, "the element (0009,1010) of 4096 MB does not fit the memory, ",
            ""},
        {"deflated, 4 GB after the frame", deflatedPath, "", ""},
    };
    for (const Row& row : rows)
        for (const Mode mode : {Mode::kDecodeAtLoad, Mode::kDeferred, Mode::kFirstFrame}) {
            SCOPED_TRACE(std::string(row.name) + " in mode " + std::to_string(int(mode)));
            const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
                CDicomFile file;
                const bool bLoaded = mode == Mode::kDecodeAtLoad ? file.LoadFile(row.path, true)
                    : mode == Mode::kDeferred                    ? file.LoadFileDeferred(row.path)
                                                                 : file.LoadFirstFrame(row.path);
                if (*row.loadError != '\0')
                    return !bLoaded && file.GetLoadError().startsWith(QLatin1String(row.loadError)) ? 0 : 1;
                if (!bLoaded)
                    return 2;
                if (*row.frameError == '\0')
                    return file.GetFrameImage(0) != nullptr && file.GetFrameImage(0)->GetPixels()[0] == 0x20
                            && file.GetFrameError().isEmpty()
                        ? 0
                        : 3;
                return file.GetFrameImage(0) == nullptr
                        && file.GetFrameError().startsWith(QLatin1String(row.frameError))
                    ? 0
                    : 3;
            });
            EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
            EXPECT_EQ(run.nExitCode, 0) << "1: load error, 2: not loaded, 3: frame error";
        }
}

// JPEG 2000 streams of a few hundred bytes whose coding structures (precincts
// of 2 x 2, tens of thousands of tiles or layers) would take OpenJPEG
// gigabytes and seconds a frame: each load, in a child whose memory may grow
// by 512 MB (1 GB for six loads on six threads), ends with
// the figures, and a stream of ordinary structure still decodes or is held
// with its frame against the memory.
TEST(HostileFrames, Jpeg2000CodingStructuresAreHeldToTheFrame)
{
    const auto file = [](const char* name, const MJ2kCoding& coding, int frames = 1) {
        DicomBytes d = GreyFile("1.2.840.10008.1.2.4.90", coding.height, coding.width, 16,
            QByteArray::number(frames).constData());
        Fragments(d, std::vector<Bytes>(size_t(frames), Jpeg2000Stream(coding)));
        return WriteFile(name, d.Bytes());
    };
    const MJ2kCoding precincts1024{1024, 1024, 10, 1};
    const QString series = file("j2k-precincts-1024", precincts1024);
    struct Row {
        const char* name;
        QString path;
        MDecodeMemoryQuery memory; // null: the machine's (the child's limit)
        int threads; // loads of the file at once
        const char* error; // frame 0 has no image and this reason; empty: decodes
        uint32_t frames = 1;
    } rows[] = {
        {"2 x 2 precincts, 2048 x 2048", file("j2k-precincts-2048", {2048, 2048, 10, 1}), nullptr, 1,
            "the JPEG 2000 codestream needs 2855 MB of coding structures for 4194304 samples"},
        {"2 x 2 precincts, 4096 x 4096", file("j2k-precincts-4096", {4096, 4096, 12, 1}), nullptr, 1,
            "the JPEG 2000 codestream needs 11460 MB of coding structures for 16777216 samples"},
        {"65,280 tiles of 16 x 16", file("j2k-tiles", {4080, 4096, 4, 15, 1, 16, 16}), nullptr, 1,
            "the JPEG 2000 codestream needs 733 MB of coding structures for 16711680 samples"},
        {"65,535 layers", file("j2k-layers", {2048, 2048, 5, 6, 65535}), nullptr, 1,
            "the JPEG 2000 codestream needs 963 MB of coding structures for 4194304 samples"},
        {"300 frames of 2 x 2 precincts", file("j2k-precincts-300", {512, 512, 9, 1}, 300), nullptr, 1,
            "the JPEG 2000 codestream needs 178 MB of coding structures for 262144 samples", 300},
        {"six files on six threads", series, nullptr, 6,
            "the JPEG 2000 codestream needs 714 MB of coding structures for 1048576 samples"},
        {"ordinary structure", file("j2k-ordinary", {2048, 2048}), &OneTerabyte, 1, ""},
        {"ordinary structure, little memory", file("j2k-ordinary-18", {2048, 2048}), &EighteenMegabytes, 1,
            "the JPEG 2000 decoder needs 50 MB for the frame, 10 MB are available"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t nLimit = uint64_t(row.threads > 1 ? 1024 : 512) << 20;
        const MLimitedRun run = RunUnderMemoryLimit(nLimit, [&] {
            const std::optional<ScopedMemory> memory = row.memory != nullptr
                ? std::optional<ScopedMemory>(std::in_place, row.memory)
                : std::nullopt;
            std::vector<int> results(size_t(row.threads), 1);
            const auto load = [&](size_t k) {
                CDicomFile dicom;
                if (!dicom.LoadFile(row.path, true)) {
                    results[k] = 2;
                    return;
                }
                bool bOk = dicom.GetFrameImageCount() == row.frames;
                for (uint32_t i = 0; i < row.frames && bOk; ++i)
                    bOk = (dicom.GetFrameImage(i) == nullptr) == (*row.error != '\0');
                bOk = bOk && dicom.GetFrameError() == QLatin1String(row.error);
                if (!bOk)
                    std::fprintf(stderr, "frame error: %s\n", qPrintable(dicom.GetFrameError()));
                results[k] = bOk ? 0 : 3;
            };
            std::vector<std::thread> workers;
            for (size_t k = 1; k < results.size(); ++k)
                workers.emplace_back(load, k);
            load(0);
            for (std::thread& worker : workers)
                worker.join();
            for (const int result : results)
                if (result != 0)
                    return result;
            return 0;
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0) << "2: not loaded, 3: frames or message not as expected";
    }
}

namespace {

// A file of one grey 16-bit JPEG 2000 frame whose stream is head, n copies of
// piece and tail (a stream of a few hundred megabytes is written a few
// megabytes at a time).
QString WriteJpeg2000File(const QString& name, const MJ2kCoding& coding, const Bytes& head,
    const Bytes& piece, size_t n, const Bytes& tail)
{
    const uint64_t nStream = head.size() + piece.size() * n + tail.size();
    DicomBytes d = GreyFile("1.2.840.10008.1.2.4.90", coding.height, coding.width, 16, "1");
    d.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0).Item(uint32_t(nStream + nStream % 2));
    const QString path = ScratchDir("hostile-frames-" + name) + name + ".dcm";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const auto put = [&](const void* p, size_t nBytes) {
        EXPECT_EQ(file.write(static_cast<const char*>(p), qint64(nBytes)), qint64(nBytes));
    };
    put(d.Bytes().constData(), size_t(d.Size()));
    put(head.data(), head.size());
    Bytes chunk;
    for (size_t i = 0; i < n; ++i) {
        chunk.insert(chunk.end(), piece.begin(), piece.end());
        if (chunk.size() >= (4 << 20) || i + 1 == n) {
            put(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    Bytes end = tail;
    if (nStream % 2 != 0)
        end.push_back(0);
    DicomBytes sequenceEnd;
    sequenceEnd.SequenceEnd();
    put(end.data(), end.size());
    put(sequenceEnd.Bytes().constData(), size_t(sequenceEnd.Size()));
    return path;
}

// SOC, SIZ, COD and QCD of the coding given.
Bytes Jpeg2000MainHeader(const MJ2kCoding& coding)
{
    return Jpeg2000Bytes({{0xFF, 0x4F}, Jpeg2000Siz(coding), Jpeg2000Cod(coding), Jpeg2000Qcd(coding)});
}

// A tile-part of tile 0 holding an empty packet, then EOC.
Bytes Jpeg2000OneTilePartToEnd()
{
    return Jpeg2000Bytes({Jpeg2000TilePart({}, {0}, 0, 1), {0xFF, 0xD9}});
}

// Loads the file in a child whose memory may grow by nLimit: 0 when its frame
// has an image and no error (error empty) or no image and the error given.
int LoadsWithFrameError(const QString& path, uint64_t nLimit, const char* error)
{
    const MLimitedRun run = RunUnderMemoryLimit(nLimit, [&] {
        CDicomFile dicom;
        if (!dicom.LoadFile(path, true))
            return 2;
        if ((dicom.GetFrameImage(0) == nullptr) == (*error != '\0')
            && dicom.GetFrameError() == QLatin1String(error))
            return 0;
        std::fprintf(stderr, "frame error: %s\n", qPrintable(dicom.GetFrameError()));
        return 3;
    });
    EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
    return run.nExitCode;
}

} // namespace

// What OpenJPEG keeps for the marker segments themselves: the records of the
// main header's component transformations, copied into every tile (16 MCT
// records of 65,527 bytes in 1024 tiles take a gigabyte), and an entry of its
// index for every segment it reads (37.5 million comments in 150 MB take 860
// MB). Each load, in a child whose memory may grow by 1 GB (900 MB for the
// comments), ends with the figures; records in proportion to the frame, in a
// stream that writes every tile, decode.
TEST(HostileFrames, Jpeg2000MarkerSegmentsAreHeldToTheFrame)
{
    const MJ2kCoding tiles1024{512, 512, 0, 15, 1, 16, 16};
    const MJ2kCoding tiles64{512, 512, 0, 15, 1, 64, 64};
    const MJ2kCoding tiles4096{1024, 1024, 4, 15, 1, 16, 16};
    const MJ2kCoding small{64, 64};
    Bytes mcts16, mcts64, mccs;
    for (int i = 0; i < 64; ++i) {
        const Bytes mct = Jpeg2000Mct(uint8_t(i), 65527);
        if (i < 16)
            mcts16 = Jpeg2000Bytes({mcts16, mct});
        mcts64 = Jpeg2000Bytes({mcts64, mct});
    }
    for (int i = 0; i < 256; ++i)
        mccs = Jpeg2000Bytes({mccs, Jpeg2000Mcc(uint8_t(i))});
    const Bytes tiled = Jpeg2000TiledStream(tiles4096, mccs);
    struct Row {
        const char* name;
        QString path;
        uint64_t nLimitMB;
        const char* error; // empty: decodes
    } rows[] = {
        {"16 MCT records of 65,527 bytes in 1024 tiles",
            WriteJpeg2000File("j2k-mct-1024-tiles", tiles1024,
                Jpeg2000Bytes({Jpeg2000MainHeader(tiles1024), mcts16}), {}, 0, Jpeg2000OneTilePartToEnd()),
            1024, "the JPEG 2000 codestream needs 1037 MB of coding structures for 262144 samples"},
        {"64 MCT records of 65,527 bytes in 64 tiles",
            WriteJpeg2000File("j2k-mct-64-tiles", tiles64,
                Jpeg2000Bytes({Jpeg2000MainHeader(tiles64), mcts64}), {}, 0, Jpeg2000OneTilePartToEnd()),
            1024, "the JPEG 2000 codestream needs 261 MB of coding structures for 262144 samples"},
        {"37.5 million COM segments",
            WriteJpeg2000File("j2k-comments", small, Jpeg2000MainHeader(small), {0xFF, 0x64, 0x00, 0x02},
                37500000, Jpeg2000OneTilePartToEnd()),
            900, "the JPEG 2000 codestream needs 890 MB of coding structures for 4096 samples"},
        {"256 MCC records in 4096 tiles, each tile written",
            WriteJpeg2000File("j2k-mcc-every-tile", tiles4096, tiled, {}, 0, {}), 1024, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoadsWithFrameError(row.path, row.nLimitMB << 20, row.error), 0)
            << "2: not loaded, 3: frame or message not as expected";
    }
}

// opj_compress's output in tiles of 16 x 16 (16,384 tiles of 2048 x 2048, 12
// and 16 bits, 64 x 64 and 4 x 4 code-blocks), which OpenJPEG decodes within
// about 172 MB, loaded by a child whose memory may grow by 1 GB: each frame
// is the ramp it was made of.
TEST(HostileFrames, OrdinaryJpeg2000InSmallTilesDecodes)
{
    constexpr int kSize = 2048;
    for (const auto& [name, bits] :
        {std::pair{"tiles16", 12}, {"tiles16-b4", 12}, {"tiles16-16", 16}, {"tiles16-b4-16", 16}}) {
        SCOPED_TRACE(name);
        const QByteArray stream = ReadAll(FixtureFile(QStringLiteral("j2kseries/%1.j2k").arg(name)));
        ASSERT_GT(stream.size(), 1000);
        DicomBytes d = GreyFile("1.2.840.10008.1.2.4.90", kSize, kSize, 16, "1");
        Fragments(d, {StreamBytes(stream)});
        const QString path = WriteFile(QStringLiteral("j2k-%1").arg(name), d.Bytes());
        const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
            CDicomFile dicom;
            if (!dicom.LoadFile(path, true))
                return 2;
            const MCImage* pImage = dicom.GetFrameImage(0);
            if (pImage == nullptr || !dicom.GetFrameError().isEmpty()) {
                std::fprintf(stderr, "frame error: %s\n", qPrintable(dicom.GetFrameError()));
                return 3;
            }
            const uint16_t* pPixels = reinterpret_cast<const uint16_t*>(pImage->GetPixels());
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const int ramp = x * 3 + y * 5;
                    if (pPixels[size_t(y) * kSize + size_t(x)] != (bits == 12 ? ramp % 4096 : ramp * 4))
                        return 4;
                }
            return 0;
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0) << "2: not loaded, 3: no image, 4: pixels not the ramp";
    }
}

// A JPEG frame of more scans than an encoder writes is refused before it is
// decoded (20,000 empty scans on 2048 x 2048 took seconds a frame);
// restart markers a stream declares and lacks are told with the frame.
TEST(HostileFrames, JpegScansAndRestartMarkersAreChecked)
{
    struct Row {
        const char* name;
        Bytes stream;
        int size;
        bool image;
        const char* error;
    } rows[] = {
        {"20,000 empty scans", QtJpegStream(2048, true, 20000), 2048, false,
            "the JPEG stream has more than 300 scans"},
        {"progressive", QtJpegStream(256, true), 256, true, ""},
        // 8 x 8 blocks of one MCU each: 64 intervals, 63 markers between them.
        {"DRI of 1 without restart markers", QtJpegStream(64, false, 0, 1), 64, true,
            "the JPEG stream lacks 63 of the restart markers it declares (one every 1 MCU(s))"},
        {"DRI of 64 without restart markers", QtJpegStream(64, false, 0, 64), 64, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DicomBytes d = GreyFile("1.2.840.10008.1.2.4.50", row.size, row.size, 8, "1");
        Fragments(d, {row.stream});
        const QString path = WriteFile("jpeg-scans", d.Bytes());
        const MLimitedRun run = RunUnderMemoryLimit(uint64_t(512) << 20, [&] {
            CDicomFile file;
            if (!file.LoadFile(path, true))
                return 2;
            if ((file.GetFrameImage(0) != nullptr) == row.image
                && file.GetFrameError() == QLatin1String(row.error))
                return 0;
            std::fprintf(stderr, "frame error: %s\n", qPrintable(file.GetFrameError()));
            return 3;
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0) << "2: not loaded, 3: image or message not as expected";
    }
}

// A baseline frame of 512 x 512 (dcmcjpeg) cut in half, cut in half with an
// EOI after the cut, or with 40 bytes in its middle overwritten: the decoder
// makes up what it cannot read, the frame is shown and its error says so; the
// rows before the damage are dcmdjpeg's. The intact frame says nothing.
TEST(HostileFrames, DamagedJpegFramesAreShownAndTold)
{
    constexpr int kSize = 512;
    const Bytes stream = StreamBytes(ReadAll(FixtureFile("jpegframes/baseline512.jpg")));
    ASSERT_GT(stream.size(), 1000u);
    CDicomFile oracle;
    ASSERT_TRUE(oracle.LoadFile(FixtureFile("jpegframes/baseline512.raw.dcm"), true));
    ASSERT_NE(oracle.GetFrameImage(0), nullptr);
    const uint8_t* pExpected = oracle.GetFrameImage(0)->GetPixels();
    const size_t nHalf = stream.size() / 2;
    Bytes half(stream.begin(), stream.begin() + ptrdiff_t(nHalf));
    Bytes halfWithEoi = half;
    halfWithEoi.insert(halfWithEoi.end(), {0xFF, 0xD9});
    Bytes overwritten = stream;
    std::fill(
        overwritten.begin() + ptrdiff_t(nHalf), overwritten.begin() + ptrdiff_t(nHalf + 40), uint8_t(0x5A));
    const struct {
        const char* name;
        Bytes stream;
        const char* error;
        int sameRows; // the first rows equal to dcmdjpeg's frame
    } rows[] = {
        {"intact", stream, "", kSize},
        {"cut in half", half,
            "the JPEG stream is damaged or cut short: Premature end of JPEG file (2 warning(s))", 128},
        {"cut in half, EOI after the cut", halfWithEoi,
            "the JPEG stream is damaged or cut short: Corrupt JPEG data: premature end of data segment (1 "
            "warning(s))",
            128},
        {"40 bytes overwritten", overwritten,
            "the JPEG stream is damaged or cut short: Corrupt JPEG data: premature end of data segment (1 "
            "warning(s))",
            128},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DicomBytes d = GreyFile("1.2.840.10008.1.2.4.50", kSize, kSize, 8, "1");
        Fragments(d, {row.stream});
        CDicomFile file;
        ASSERT_TRUE(file.LoadFile(WriteFile("jpeg-damaged", d.Bytes()), true));
        const MCImage* pImage = file.GetFrameImage(0);
        ASSERT_NE(pImage, nullptr);
        EXPECT_EQ(file.GetFrameError(), QLatin1String(row.error));
        EXPECT_EQ(std::memcmp(pImage->GetPixels(), pExpected, size_t(row.sameRows) * kSize), 0);
    }
}

namespace {

// The stream with bytes put in before its first SOS marker, or before its
// last EOI marker.
Bytes WithBytesBefore(const Bytes& stream, uint8_t marker, size_t count)
{
    size_t pos = 0;
    if (marker == 0xDA) {
        pos = 2;
        while (pos + 4 <= stream.size() && stream[pos + 1] != 0xDA)
            pos += 2 + (size_t(stream[pos + 2]) << 8 | stream[pos + 3]);
    } else {
        for (size_t k = stream.size() - 1; k > 0; --k)
            if (stream[k - 1] == 0xFF && stream[k] == marker) {
                pos = k - 1;
                break;
            }
    }
    EXPECT_GT(pos, 0u) << "no marker " << int(marker);
    Bytes out = stream;
    out.insert(out.begin() + ptrdiff_t(pos), count, uint8_t(0x00));
    return out;
}

} // namespace

// Streams the decoder reads whole, down to their last sample, carry no note
// although the library warns of extraneous bytes: bytes between segments
// (four before the SOS, one or two after a 12-bit lossless stream's data,
// before its EOI); the same stream cut short is told. The pixels are those of
// the stream as written.
TEST(HostileFrames, StreamsDecodedWholeCarryNoNote)
{
    struct Row {
        const char* name;
        const char* stream; // codec case whose frame 0 is used
        const char* transferSyntax;
        uint8_t marker; // 0: the stream as it is
        size_t count; // bytes put in before the marker, or with marker 0 the bytes kept (0: all)
        const char* note;
    } rows[] = {
        {"12-bit extended, 4 bytes before SOS", "CT_small_ee", "1.2.840.10008.1.2.4.51", 0xDA, 4, ""},
        {"8-bit colour, 4 bytes before SOS", "SC_rgb_jpeg_dcmtk", "1.2.840.10008.1.2.4.50", 0xDA, 4, ""},
        // The decoder has read two of them ahead: it finds one, or two.
        {"12-bit lossless, 3 bytes before EOI", "frames12_e1_fs8", "1.2.840.10008.1.2.4.70", 0xD9, 3, ""},
        {"12-bit lossless, 4 bytes before EOI", "frames12_e1_fs8", "1.2.840.10008.1.2.4.70", 0xD9, 4, ""},
        {"12-bit lossless, 4 bytes before SOS", "frames12_e1_fs8", "1.2.840.10008.1.2.4.70", 0xDA, 4, ""},
        {"12-bit lossless, cut short", "frames12_e1_fs8", "1.2.840.10008.1.2.4.70", 0, 20000,
            "the JPEG stream is damaged or cut short: Premature end of JPEG file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MCodecCase c = CodecCase(row.stream);
        Bytes stream = StreamBytes(c.FrameStream(0));
        if (row.marker != 0)
            stream = WithBytesBefore(stream, row.marker, row.count);
        else if (row.count > 0)
            stream.resize(std::min(stream.size(), row.count));
        CDicomFile file;
        DataSetBuilder(file)
            .Text(0x0002, 0x0010, row.transferSyntax)
            .Image(c.nRows, c.nColumns, c.nBitsAllocated, c.nSamples, c.nSamples == 3 ? "RGB" : "MONOCHROME2")
            .Fragments({stream})
            .Finish();
        file.BuildFrameImages();
        const MCImage* image = file.GetFrameImage(0);
        ASSERT_NE(image, nullptr) << file.GetFrameError().toStdString();
        if (*row.note != '\0') {
            EXPECT_TRUE(file.GetFrameError().startsWith(QLatin1String(row.note)))
                << file.GetFrameError().toStdString();
            continue;
        }
        EXPECT_TRUE(file.GetFrameError().isEmpty()) << file.GetFrameError().toStdString();
        const QByteArray expected = c.ExpectedPixels().left(qsizetype(c.FrameBytes()));
        ASSERT_EQ(size_t(expected.size()), c.FrameBytes());
        EXPECT_EQ(FirstDifference(image->GetPixels(), Data(expected), c.FrameBytes(), c.nTolerance), -1);
    }
}

namespace {

// A frame's stream in n fragments of even length (the last padded), as
// encoders split them.
std::vector<Bytes> Pieces(const Bytes& stream, size_t n)
{
    size_t length = (stream.size() + n - 1) / n;
    length += length % 2;
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < stream.size(); at += length)
        pieces.emplace_back(
            stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(std::min(stream.size(), at + length)));
    if (pieces.back().size() % 2 != 0)
        pieces.back().push_back(0);
    return pieces;
}

QByteArray LittleEndian(const std::vector<uint64_t>& values, size_t width)
{
    QByteArray bytes;
    for (const uint64_t v : values)
        for (size_t k = 0; k < width; ++k)
            bytes.append(char(uint8_t(v >> (8 * k))));
    return bytes;
}

} // namespace

// Which fragments make each frame: the Basic Offset Table (or the Extended
// Offset Table) when it holds, one entry a frame, the first 0, each past the
// one before and on an item of the pixel data; else a frame starts at each
// fragment that starts with SOI and runs to the next. A table that does not
// hold is passed over without a word; the file tells only of frames missing.
// Eight different baseline frames of 256 x 256 (dcmcjpeg), each in two or
// three fragments, against dcmdjpeg.
TEST(HostileFrames, OffsetTablesAreBelievedOnlyWhenTheyHold)
{
    const MCodecCase c = CodecCase("frames8_jpeg_2frag_bot");
    ASSERT_EQ(c.nFrames, 8);
    const QByteArray expected = c.ExpectedPixels();
    ASSERT_EQ(size_t(expected.size()), c.FrameBytes() * 8);
    enum class Table { kNone, kRight, kOffBy2, kNotIncreasing, kPastTheData, kSevenEntries, kFirstNotZero };
    struct Row {
        const char* name;
        const char* frames; // Number of Frames
        size_t held; // frames whose fragments the pixel data holds
        size_t pieces; // fragments a frame
        Table basic;
        Table extended;
        uint32_t shown; // frames with an image equal to dcmdjpeg's
        const char* note;
        int damaged = -1; // a frame whose stream lost its SOI: it stays in its place, without an image
    } rows[] = {
        {"basic table", "8", 8, 2, Table::kRight, Table::kNone, 8, ""},
        {"basic table, a frame without its SOI", "8", 8, 3, Table::kRight, Table::kNone, 7,
            "the JPEG stream has no frame header", 3},
        {"no table", "8", 8, 3, Table::kNone, Table::kNone, 8, ""},
        {"offsets off the items", "8", 8, 2, Table::kOffBy2, Table::kNone, 8, ""},
        {"offsets not increasing", "8", 8, 2, Table::kNotIncreasing, Table::kNone, 8, ""},
        {"offset past the data", "8", 8, 3, Table::kPastTheData, Table::kNone, 8, ""},
        {"seven entries for eight frames", "8", 8, 2, Table::kSevenEntries, Table::kNone, 8, ""},
        {"first offset not 0", "8", 8, 2, Table::kFirstNotZero, Table::kNone, 8, ""},
        {"extended table", "8", 8, 2, Table::kNone, Table::kRight, 8, ""},
        {"extended table of seven lengths", "8", 8, 2, Table::kNone, Table::kSevenEntries, 8, ""},
        {"extended table off the items, basic table right", "8", 8, 3, Table::kRight, Table::kOffBy2, 8, ""},
        {"two frames missing", "8", 6, 2, Table::kNone, Table::kNone, 6,
            "the data set declares 8 frame(s), its pixel data holds 6"},
        {"two frames missing, table of eight", "8", 6, 2, Table::kPastTheData, Table::kNone, 6,
            "the data set declares 8 frame(s), its pixel data holds 6"},
        {"empty Number of Frames", "", 3, 2, Table::kNone, Table::kNone, 3, ""},
        {"empty Number of Frames, basic table", "", 3, 3, Table::kRight, Table::kNone, 3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Bytes> fragments;
        std::vector<uint64_t> offsets; // of each frame's first item
        std::vector<uint64_t> lengths; // of each frame's stream
        uint64_t at = 0;
        for (size_t i = 0; i < row.held; ++i) {
            Bytes stream = StreamBytes(c.FrameStream(int(i)));
            if (int(i) == row.damaged)
                stream[1] = 0x00;
            offsets.push_back(at);
            lengths.push_back(stream.size());
            for (Bytes& piece : Pieces(stream, row.pieces)) {
                at += 8 + piece.size();
                fragments.push_back(std::move(piece));
            }
        }
        const auto table = [&](Table kind) {
            std::vector<uint64_t> entries = offsets;
            switch (kind) {
            case Table::kNone:
                return std::vector<uint64_t>();
            case Table::kRight:
                break;
            case Table::kOffBy2:
                for (size_t i = 1; i < entries.size(); ++i)
                    entries[i] += 2;
                break;
            case Table::kNotIncreasing:
                std::swap(entries[3], entries[4]);
                break;
            case Table::kPastTheData:
                while (entries.size() < 8)
                    entries.push_back(at + 8 * entries.size());
                entries.back() = at + 16;
                break;
            case Table::kSevenEntries:
                entries.pop_back();
                break;
            case Table::kFirstNotZero:
                entries[0] = 8 + fragments[0].size();
                break;
            }
            return entries;
        };
        DicomBytes d = GreyFile("1.2.840.10008.1.2.4.50", 256, 256, 8, row.frames);
        if (row.extended != Table::kNone) {
            std::vector<uint64_t> extendedLengths = lengths;
            if (row.extended == Table::kSevenEntries)
                extendedLengths.pop_back();
            d.Element(0x7FE0, 0x0001, "OV",
                LittleEndian(table(row.extended == Table::kSevenEntries ? Table::kRight : row.extended), 8));
            d.Element(0x7FE0, 0x0002, "OV", LittleEndian(extendedLengths, 8));
        }
        const QByteArray basic = LittleEndian(table(row.basic), 4);
        d.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(uint32_t(basic.size())).Raw(basic);
        for (const Bytes& fragment : fragments)
            d.Item(uint32_t(fragment.size()))
                .Raw(QByteArray(reinterpret_cast<const char*>(fragment.data()), qsizetype(fragment.size())));
        d.SequenceEnd();
        const QString path = WriteFile("offset-tables", d.Bytes());
        for (const bool deferred : {false, true}) {
            SCOPED_TRACE(deferred ? "deferred" : "decoded at load");
            CDicomFile file;
            ASSERT_TRUE(deferred ? file.LoadFileDeferred(path) : file.LoadFile(path, true))
                << file.GetLoadError().toStdString();
            EXPECT_EQ(file.GetFrameImageCount(), row.shown + (row.damaged >= 0 ? 1 : 0));
            uint32_t shown = 0;
            for (uint32_t i = 0; i < file.GetFrameImageCount(); ++i) {
                const MCImage* image = file.GetFrameImage(i);
                shown += image != nullptr
                        && FirstDifference(
                               image->GetPixels(), Data(expected) + i * c.FrameBytes(), c.FrameBytes(), 0)
                            == -1
                    ? 1
                    : 0;
            }
            EXPECT_EQ(shown, row.shown) << shown << " of " << row.shown << " frames right";
            EXPECT_EQ(file.GetFrameError().toStdString(), row.note);
        }
    }
}
