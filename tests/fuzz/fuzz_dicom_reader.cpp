// libFuzzer target: the Part 10 reader on arbitrary bytes, read for frames and
// as a directory, and the read data set used the way the program uses it.
// Built by tools/fuzz-dicom (clang), run for a bounded time on demand.

#include <cstddef>
#include <cstdint>

#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"

namespace {

void UseDataSet(CDicomHeader& header)
{
    (void)header.GetPatientName();
    (void)header.GetImageType();
    double a = 0, b = 0, c[6] = {};
    header.GetPixelSpacing(a, b);
    header.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]);
    CDicomOrientationLabels labels;
    header.GetOrientationLabels(labels);
    if (header.IsPaletteColor())
        (void)header.GetRedPalette8();
    CDicomHeader copy(&header);
    for (size_t i = 0; i < copy.GetTagCount(); ++i)
        copy.MeasureElement(copy.GetTagAt(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CDicomByteSource source(pData, nSize);
    {
        CDicomHeader header;
        if (header.ReadAllFrames(source))
            UseDataSet(header);
    }
    {
        CDicomHeader header;
        if (header.ReadDirectory(source))
            UseDataSet(header);
    }
    return 0;
}
