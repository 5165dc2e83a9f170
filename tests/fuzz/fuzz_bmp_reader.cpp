// libFuzzer target: the BMP reader on arbitrary file bytes, and the same bytes
// taken as a packed DIB, each result converted the way the print page uses a
// BMP it reads back. Built by tools/fuzz-dicom (clang), run on demand.

#include <cstddef>
#include <cstdint>

#include "imaging/BmpFile.h"
#include "imaging/DibConvert.h"
#include "imaging/DibImage.h"

namespace {

void UseDib(const uint8_t* pDib)
{
    if (pDib == nullptr)
        return;
    MDibPtr rgb = ConvertDibTo24(pDib);
    if (!rgb)
        return;
    size_t nSize = 0;
    (void)GetDibPixelsTopDown(rgb.get(), &nSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    MDibPtr dib;
    if (ReadBmpBytes(pData, nSize, &dib))
        UseDib(dib.get());
    MDibPtr decompressed = DecompressDib(pData, nSize);
    UseDib(decompressed.get());
    return 0;
}
