/*
 * Builds the black layers that print texts are drawn on, places text by the top of its line, and
 * doubles finished print bitmaps with a bilinear resize, taking ownership of the bitmap it is
 * given.
 */
#include "paint/PrintBitmap.h"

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

void DrawTextTopLeft(QPainter& painter, int x, int y, const QString& text)
{
    // QPainter::drawText takes a baseline, so adding the font's ascent puts the top of the line at
    // y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

std::unique_ptr<MCBitmap> DoubleBitmap(std::unique_ptr<MCBitmap> pBitmap)
{
    if (!pBitmap || !pBitmap->GetBits())
        return nullptr;
    pBitmap->SetDib(ResizeDibBilinear(pBitmap->GetDib(), 2 * pBitmap->GetWidth(), 2 * pBitmap->GetHeight()));
    // Checked again because the resized DIB can come back without pixels, in which case the bitmap
    // is dropped.
    if (!pBitmap->GetBits())
        return nullptr;
    return pBitmap;
}
