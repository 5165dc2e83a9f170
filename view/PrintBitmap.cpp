/*
 * Text is drawn onto a black RGB32 image from CreateTextBitmap, using ArialFont and
 * DrawTextTopLeft. MergeTextBitmap then copies that image's non-black pixels into a bitmap of the
 * same size, so black stands for "no text" and leaves the bitmap's own pixel showing. DoubleBitmap
 * resizes a bitmap bilinearly to twice its width and height.
 */
#include "view/PrintBitmap.h"

#include "imaging/Dib.h"
#include "imaging/DibResize.h"
#include "imaging/MCBitmap.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

QImage CreateTextBitmap(int w, int h)
{
    if (w <= 0 || h <= 0)
        return {};
    QImage drawing(w, h, QImage::Format_RGB32);
    if (!drawing.isNull())
        drawing.fill(Qt::black);
    return drawing;
}

bool MergeTextBitmap(MCBitmap& bitmap, const QImage& drawing)
{
    if (drawing.isNull() || !bitmap.GetBits())
        return false;
    if (drawing.width() != bitmap.GetWidth() || drawing.height() != bitmap.GetHeight())
        return false;
    // Four bytes are written per pixel: the bitmap must hold four.
    if (bitmap.GetBitCount() != 32 && bitmap.ConvertTo32Bit() == 0)
        return false;
    MDibInfo info;
    if (!GetDibInfo(bitmap.GetDib(), &info) || info.nBitCount != 32)
        return false;
    // The conversion lets each scan line be read as QRgb words, whatever format the drawing was
    // painted in.
    const QImage source = drawing.convertToFormat(QImage::Format_RGB32);
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uint8_t* out = GetDibPictureRow(bitmap.GetDib(), info, y);
        for (int32_t x = 0; x < info.nWidth; ++x) {
            const QRgb p = in[x];
            // The alpha byte is masked off, so 0xFF000000 counts as black and keeps the bitmap's
            // pixel.
            if ((p & 0x00FFFFFFu) == 0)
                continue;
            // Each pixel is stored as blue, green, red, then a zero fourth byte.
            out[4 * x] = uint8_t(qBlue(p));
            out[4 * x + 1] = uint8_t(qGreen(p));
            out[4 * x + 2] = uint8_t(qRed(p));
            out[4 * x + 3] = 0;
        }
    }
    return true;
}

QFont ArialFont(int nPixelHeight, int nWeight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // A zero or negative height becomes 1 pixel, and the weight is clamped to 1..1000; for
    // example, a weight of 0 becomes 1.
    font.setPixelSize(std::max(1, nPixelHeight));
    font.setWeight(QFont::Weight(std::clamp(nWeight, 1, 1000)));
    return font;
}

void DrawTextTopLeft(QPainter& painter, int x, int y, const QString& text)
{
    // drawText takes the baseline, so adding the ascent puts the text's top at y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

std::unique_ptr<MCBitmap> DoubleBitmap(std::unique_ptr<MCBitmap> pBitmap)
{
    if (!pBitmap || !pBitmap->GetBits())
        return nullptr;
    pBitmap->SetDib(ResizeDibBilinear(pBitmap->GetDib(), 2 * pBitmap->GetWidth(), 2 * pBitmap->GetHeight()));
    // If the resize fails and leaves no bits, the bitmap is dropped with its pointer and null is
    // returned.
    if (!pBitmap->GetBits())
        return nullptr;
    return pBitmap;
}
