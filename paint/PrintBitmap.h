#pragma once

// What the images of the study print are made with. Texts, marks and scales
// over an image are drawn on a black picture of the image's size and then
// merged into it (imaging/MergeTextBitmap.h), in Arial (SheetFont,
// paint/ParaxialSheets.h). Each finished image is doubled in width and height.

#include <QImage>
#include <QString>

#include <memory>

class MCBitmap;
class QPainter;

// A black picture of w x h pixels to draw on (null for an empty size).
QImage CreateTextBitmap(int w, int h);

// Writes text with the top of its line at (x, y), as the desktop platform's
// text output places it, in the painter's font and pen.
void DrawTextTopLeft(QPainter& painter, int x, int y, const QString& text);

// The bitmap with its DIB replaced by a bilinear copy of twice its width and
// height; null when the bitmap has no pixels before or after.
std::unique_ptr<MCBitmap> DoubleBitmap(std::unique_ptr<MCBitmap> pBitmap);
