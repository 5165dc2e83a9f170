#pragma once

// Texts, marks and scales are drawn on a black layer of their own and then
// merged into a picture: every pixel of the layer that is not black replaces
// the picture's pixel at the same place. The paraxial sheets and the print
// page's images are made this way.

class MCBitmap;
class QImage;

// Copies the non-black pixels of layer (24 or 32 bits per pixel) into the
// bitmap's 24- or 32-bit DIB, picture row for picture row, so the layer lands
// upright whichever way either stores its rows. Nothing happens, and false is
// returned, when the sizes differ or either depth is another one.
bool MergeTextBitmap(MCBitmap& bitmap, const QImage& layer);
