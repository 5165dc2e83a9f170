/*
 * Merges a drawn overlay into a bitmap's DIB, one pixel at a time, after checking that both have
 * the same size, an uncompressed DIB and a 24- or 32-bit depth on each side.
 */
#include "imaging/MergeTextBitmap.h"

#include "imaging/Dib.h"
#include "imaging/MCBitmap.h"

#include <QImage>

bool MergeTextBitmap(MCBitmap& bitmap, const QImage& layer)
{
    MDibInfo info;
    if (layer.isNull() || !GetDibInfo(bitmap.GetDib(), &info) || info.nCompression != kDibRgb)
        return false;
    if (info.nWidth != layer.width() || info.nHeight != layer.height())
        return false;
    if ((info.nBitCount != 24 && info.nBitCount != 32) || (layer.depth() != 24 && layer.depth() != 32))
        return false;
    // One form to read: 0xffRRGGBB per pixel.
    const QImage source = layer.convertToFormat(QImage::Format_RGB32);
    // The DIB's stride per pixel: 3 bytes at 24 bits, 4 at 32. The layer is always read as 4-byte
    // QRgb after the conversion.
    const int bytes = info.nBitCount / 8;
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uint8_t* out = GetDibPictureRow(bitmap.GetDib(), info, y);
        for (int32_t x = 0; x < info.nWidth; ++x) {
            const QRgb pixel = in[x];
            // The mask drops the 0xff that Format_RGB32 puts in the top byte. Without it, no pixel
            // would ever count as black, and the whole layer would be copied.
            if ((pixel & 0x00FFFFFFu) == 0)
                continue;
            // DIB bytes run blue, green, red. At 32 bits the fourth byte is written as 0 for every
            // merged pixel.
            uint8_t* o = out + size_t(x) * bytes;
            o[0] = uint8_t(qBlue(pixel));
            o[1] = uint8_t(qGreen(pixel));
            o[2] = uint8_t(qRed(pixel));
            if (bytes == 4)
                o[3] = 0;
        }
    }
    return true;
}
