#pragma once

// The panoramic image of the study print: the panoramic image of the current
// panoramic line between two black bands, its paraxial cut positions marked
// and numbered above it, a millimetre scale below it and the line's
// annotations over it, doubled in width and height. It is made like the
// panoramic sheet of the paraxial images dialog (paint/ParaxialSheets.h: the
// bands, the cut marks, the scale), with the distances and angles drawn by
// the print's own rules (PrintAnnotationRules). The drawing routines draw on
// the black picture that is merged into the image, in the image's pixels with
// the bands added.

#include "paint/AnnotationDrawing.h"
#include "platform/PlatformTypes.h"

#include <memory>

class CHalvoraDoc;
class MCBitmap;
class MCBuildStatus;
class QPainter;

// Colours of the marks and their numbers, and of the scale (0xRRGGBB).
inline constexpr uint32_t kPrintMarkColor = 0xFFFF00;
inline constexpr uint32_t kPrintScaleColor = 0x80FFFF;

// The panoramic print image of the document's current panoramic line; null
// without a current line or when its image cannot be built (the messages of
// an image that could not be made for lack of memory go into status).
std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc, MCBuildStatus& status);

// A scale of width w pixels whose ticks start at row y, at s millimetres per
// pixel, in the scale colour: in millimetres below 0.5 mm per pixel, else in
// centimetres; long ticks with their number every 10 units, middle ones
// every 5 (DrawHorizontalScaleBar from 0 to w).
void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel);

// How the print draws the line's records (PrintAnnotationRules), in the
// order of the line's list: image pixels moved down by dy, distances
// labelled " %.2fmm " with the spacing of the panoramic image's pixels
// (CHalvoraDoc::GetReformatPixelSpacing, as the view measures them).
MCAnnotationCanvas PrintAnnotationCanvas(CHalvoraDoc* pDoc, int dy);
