/*
 * Moves pictures between packed DIBs and the MCImage and QImage forms. Every function walks the
 * DIB by picture row through GetDibPictureRow, so top-down and bottom-up sources both come out top
 * row first. DrawDib builds on DibToQImage and draws its result, so it shows exactly what that
 * conversion accepts.
 */
#include "imaging/DibImage.h"

#include "imaging/DibConvert.h"
#include "imaging/MCImage.h"

#include <QImage>
#include <QPainter>

#include <cstring>

MMallocPtr<uint8_t> GetDibPixelsTopDown(const uint8_t* dib, std::size_t* size)
{
    if (size)
        *size = 0;
    // *size is cleared first so a failed call never leaves a stale count.
    MDibInfo info;
    if (!GetDibInfo(dib, &info) || (info.nBitCount != 24 && info.nBitCount != 32) || info.nWidth <= 0
        || info.nHeight <= 0)
        return nullptr;
    const int bpp = info.nBitCount / 8;
    // Output rows are packed with no 4-byte padding, unlike DIB rows.
    const size_t rowBytes = size_t(info.nWidth) * bpp;
    const size_t total = rowBytes * size_t(info.nHeight);
    auto pixels = MallocBlock(total);
    if (!pixels)
        return nullptr;
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, y);
        uint8_t* out = pixels.get() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < info.nWidth; ++x, in += bpp, out += bpp) {
            // DIB pixels are stored B, G, R; the output swaps the first and third bytes.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (bpp == 4)
                out[3] = in[3];
        }
    }
    if (size)
        *size = total;
    return pixels;
}

std::unique_ptr<MCImage> CreateImageFromDib(const uint8_t* dib)
{
    auto pixels = GetDibPixelsTopDown(dib);
    if (!pixels)
        return nullptr;
    auto image = std::make_unique<MCImage>(
        pixels.get(), GetDibWidth(dib), GetDibHeight(dib), GetDibBitCount(dib), false, 0, 0);
    // A missing raw image counts as failure.
    if (!image->GetRawImage())
        return nullptr;
    return image;
}

QImage DibToQImage(const uint8_t* dib)
{
    MDibInfo info;
    if (!GetDibInfo(dib, &info) || info.nWidth <= 0 || info.nHeight <= 0 || info.nStride == 0)
        return {};
    // Same source rule as the depth conversions: uncompressed, or 32-bit bitfields read as B, G,
    // R.
    if (info.nCompression != kDibRgb && !(info.nCompression == kDibBitfields && info.nBitCount == 32))
        return {};
    QImage::Format format;
    switch (info.nBitCount) {
    case 4:
    case 8:
        // The colour table is read right after a 40-byte info header.
        if (info.nHeaderSize != sizeof(MBitmapInfoHeader))
            return {};
        format = QImage::Format_Indexed8;
        break;
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    QImage image(info.nWidth, info.nHeight, format);
    if (image.isNull())
        return {};
    if (format == QImage::Format_Indexed8) {
        // A full table for the depth; GetDibColor gives black for indices past the DIB's own
        // table.
        QList<QRgb> table(info.nBitCount == 4 ? 16 : 256);
        for (qsizetype i = 0; i < table.size(); ++i) {
            uint8_t c[4];
            GetDibColor(dib, info, uint32_t(i), c);
            table[i] = qRgb(c[2], c[1], c[0]);
        }
        image.setColorTable(table);
    }
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, y);
        // QImage scan lines run top to bottom, matching picture-row order.
        uchar* out = image.scanLine(y);
        switch (info.nBitCount) {
        case 4:
            for (int32_t x = 0; x < info.nWidth; ++x)
                out[x] = (x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4);
            break;
        case 32:
            for (int32_t x = 0; x < info.nWidth; ++x, in += 4)
                reinterpret_cast<QRgb*>(out)[x] = qRgb(in[2], in[1], in[0]);
            break;
        default:
            // 8-bit indices, 16-bit words and 24-bit B, G, R bytes are copied unchanged; only
            // width pixels, so the row padding is skipped.
            std::memcpy(out, in, size_t(info.nWidth) * (info.nBitCount / 8));
            break;
        }
    }
    return image;
}

MDibPtr QImageToDib24(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    // BGR888 has the DIB's byte order, so rows copy without per-pixel work.
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    auto dib = CreateDib24(bgr.width(), bgr.height());
    MDibInfo info;
    if (!dib || !GetDibInfo(dib.get(), &info))
        return nullptr;
    const size_t rowBytes = size_t(bgr.width()) * 3;
    for (int32_t y = 0; y < info.nHeight; ++y)
        std::memcpy(GetDibPictureRow(dib.get(), info, y), bgr.constScanLine(y), rowBytes);
    return dib;
}

void DrawDib(QPainter& painter, const QRect& target, const uint8_t* dib, const QRect& source)
{
    const QImage image = DibToQImage(dib);
    if (image.isNull())
        return;
    // save and restore hand the painter back with the render hints the caller set.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image, source);
    painter.restore();
}
