#pragma once

// Helpers of the reformatting tests: the coordinate-encoding series of
// tests/fixtures/make-reformat loaded through the document (so the display
// order is the loader's), readers of their voxels, and volumes built by hand
// from images.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"
#include "study/CHalvoraDoc.h"
#include "study/MCSeriesVolume.h"
#include "support/TestData.h"
#include "tests/study/DocTestSupport.h"

namespace reformattest {

// A series of the fixture ("gray16", "gray16x2", "rgb") loaded by the document,
// in memory-saving mode when asked, with pydicom's display order (the z of each
// display position).
struct LoadedSeries {
    doctest::DocFixture fx;
    std::vector<int> order;
    bool loaded = false;

    LoadedSeries(const QString& name, bool bMemorySaving)
    {
        const QString folder = halvora::test::FixtureFile("reformat/" + name);
        CDicomDir tree;
        doctest::BuildTreeOfFiles(tree, folder, QDir(folder).entryList(QDir::Files, QDir::Name));
        const doctest::SeriesIndex index = doctest::FindSeries(tree, name);
        if (!index.found)
            return;
        fx.doc.GetSeries().SetMemorySaving(bMemorySaving);
        fx.loads.Note(fx.doc.LoadSeries(std::move(tree), index.patient, index.study, index.series));
        QFile f(halvora::test::FixtureFile("reformat/" + name + ".order"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                order.push_back(line.trimmed().toInt());
        loaded = volume().GetFrameCount() == order.size() && volume().IsMemorySaving() == bMemorySaving;
    }
    MCSeriesVolume& volume() { return fx.doc.GetSeries(); }
    // Display positions whose frame holds decoded pixels.
    int ResidentFrames()
    {
        int n = 0;
        for (uint32_t p = 0; p < volume().GetFrameCount(); ++p) {
            const MCFrame* frame = volume().GetFrame(p);
            n += frame && frame->GetLayer() && frame->GetLayer()->GetImage() != nullptr;
        }
        return n;
    }
};

// Voxel (x, y, z) of the 16-bit series: v = x + 64 y + 4096 z.
struct Voxel {
    int x, y, z;
    friend bool operator==(const Voxel&, const Voxel&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Voxel& v)
{
    return os << "(" << v.x << "," << v.y << "," << v.z << ")";
}

inline uint16_t Sample16(const MCImage& image, int col, int row)
{
    uint16_t v;
    std::memcpy(&v, image.GetPixels() + 2 * (size_t(row) * image.GetWidth() + col), 2);
    return v;
}
inline Voxel Decode16(const MCImage& image, int col, int row)
{
    const int v = Sample16(image, col, row);
    return {v % 64, (v / 64) % 64, v / 4096};
}
// R, G, B of the RGB series: x, y, z.
inline Voxel DecodeRgb(const MCImage& image, int col, int row)
{
    const uint8_t* p = image.GetPixels() + 3 * (size_t(row) * image.GetWidth() + col);
    return {p[0], p[1], p[2]};
}

// The pixels of an image with its size and depth, for comparing builds.
inline QByteArray ImageBytes(const MCImage* image)
{
    if (image == nullptr || image->GetRawImage() == nullptr)
        return {};
    const _MRAWIMAGE* b = image->GetRawImage();
    return QByteArray::number(b->nWidth) + "x" + QByteArray::number(b->nHeight) + "x"
        + QByteArray::number(b->nBitsPerPixel) + ":"
        + QByteArray(reinterpret_cast<const char*>(GetRawImagePixels(b)),
            qsizetype(GetRawImageSize(b) - GetRawImageDataOffset(b)));
}

// A volume whose frames are the given images, shown in the given order.
inline void FillVolume(MCSeriesVolume& volume, std::vector<std::unique_ptr<MCImage>> images)
{
    volume.Clear();
    for (auto& image : images)
        volume.AppendFrame(std::make_unique<MCFrame>(std::move(image)));
    volume.SetCurrentPosition(0);
}

} // namespace reformattest
