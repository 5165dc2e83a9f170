#pragma once

// The panoramic image of the study print: the panoramic image of the current
// panoramic line between two black bands, its paraxial cut positions marked
// and numbered above it, a millimetre scale below it and the line's
// annotations over it, doubled in width and height. The drawing routines
// draw on the black picture that is merged into the image (view/PrintBitmap.h),
// in the image's pixels with the bands added.

#include "platform/PlatformTypes.h"

#include <memory>
#include <vector>

class CHalvoraDoc;
class MCAnnotation;
class MCBitmap;
class MCPanoramicLine;
class QPainter;

// Colours of the marks and their numbers, and of the scale.
inline constexpr uint32_t kPrintMarkColor = 0xFFFF00; // 0xRRGGBB
inline constexpr uint32_t kPrintScaleColor = 0x80FFFF;

// The panoramic print image of the document's current panoramic line; null
// without a current line or when its image cannot be built.
std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc);

// Height of each black band: two and a half times the height of "9" in
// Arial of 12 pixels.
int PanoramicBandHeight();

// The panoramic-image columns at which the line's paraxial lines cross it
// (those with a raster path that do cross), ascending.
std::vector<int> PanoramicMarkColumns(const MCPanoramicLine& line);

// The marks over an image whose first row lies at y = b and which is h rows
// high: mark k at column x[k], numbered k + 1. The first number is always
// written; a later one only when it is narrower than the distance from the
// last numbered mark. Numbered marks start 10 pixels above the image, the
// others 5, and all reach its bottom.
void DrawPanoramicMarks(QPainter& painter, const std::vector<int>& columns, int b, int h);

// A scale of width w pixels whose ticks start at row y, at s millimetres per
// pixel: in millimetres below 0.5 mm per pixel, else in centimetres; long
// ticks with their number every 10 units, middle ones every 5.
void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel);

// The annotations, dy added to every y: an arrow with its head at the first
// point; a distance with its " %.2fmm " label in a gap of the line (or beside
// it); an angle with its arc and text. Arrows and distances are moved by the
// record's offset; an angle's points are not.
void DrawArrowGdi(QPainter& painter, const MCAnnotation& a, int dy);
void DrawDistanceGdi(CHalvoraDoc* pDoc, QPainter& painter, const MCAnnotation& a, int dy);
void DrawAngleGdi(QPainter& painter, const MCAnnotation& a, int dy);
