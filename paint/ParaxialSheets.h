#pragma once

// The sheets of the paraxial images dialog, on which bone width and height
// are read: the panoramic image of the current panoramic line with its
// paraxial cuts marked and numbered left to right and a millimetre scale
// below, and one sheet per crossing paraxial line, in the same order, with
// its number, its position along the panoramic image in millimetres and a
// scale along each edge. Each line's annotations are drawn on its sheet.
//
// A sheet is the reformatted image as a bitmap, enlarged with black bands;
// texts, marks and scales are drawn on a black layer of the same size that
// MergeTextBitmap then copies into it. Fonts are Arial with the character
// height given in pixels; spacings are millimetres per pixel.

#include "paint/AnnotationDrawing.h"
#include "platform/PlatformTypes.h"
#include "study/MCPanoramicLine.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CHalvoraDoc;
class MCAnnotation;
class MCAnnotationList;
class MCBitmap;
class MCBuildStatus;
class QColor;
class QFontMetrics;
class QPainter;

// Arial of that character height in pixels and weight (400 normal, 600 semi-bold).
QFont SheetFont(int pixelHeight, int weight = 400);

// ---- cut positions --------------------------------------------------------------

// The cuts of a panoramic line: its paraxial lines with a raster path that
// cross it, each at its own station (MCPanoramicLine::FindStation), left to
// right by their columns (in list order where two share one). Cut k is
// numbered k + 1 on the panoramic picture and on the paraxial sheets alike.
// Columns depend on the segments' column scales: build the panoramic image first.
struct MCParaxialCut {
    MCLineSegment* m_pParaxial = nullptr; // its sheet's image records its size in it
    MCParaxialStation m_station;
};
std::vector<MCParaxialCut> ParaxialCuts(const MCPanoramicLine& line, MCPixelScale scale = {});
// The cuts' columns, ascending.
std::vector<int> SortedCrossingColumns(const MCPanoramicLine& line, MCPixelScale scale = {});

// The position a paraxial sheet gives its cut: the arc length of its station
// from the line's start (its earlier segments and the joints between them
// included) in millimetres, rowSpacing millimetres per unit of the pixel
// scale, one decimal.
QString CutPositionText(const MCParaxialCut& cut, double rowSpacing);

// Which cut numbers are written (cut k is numbered k + 1): the first always,
// a later one only when its text is narrower than the distance from the
// column of the last number written.
std::vector<bool> CutNumbersShown(const std::vector<int>& columns, const QFontMetrics& metrics);

// Band above and below the panoramic image: 2.5 times the height of "9" in
// Arial 12, truncated.
int PanoramicSheetBand();

// The cut marks over a panoramic image whose first row lies at y = b and
// which is h rows high and w columns wide, in the painter's pen and Arial 10:
// cut k at columns[k], its number (where CutNumbersShown writes one) centred
// on the column with its bottom 11 pixels above the image, moved right or
// left as far as it takes to stand whole within the w columns (the first
// cut stands at the image's left edge); a numbered cut starts 10 pixels above
// the image, the others 5, and each reaches its last row.
void DrawCutMarks(QPainter& painter, const std::vector<int>& columns, int b, int h, int w);

// What the paraxial images dialog says of the paraxial lines it has no sheet
// for: nNoCrossing that cross no segment of the panoramic line (a hand-drawn
// one beside it), nNotBuilt whose image could not be built; empty when none
// is left out.
QString LeftOutParaxialsText(int64_t nNoCrossing, int64_t nNotBuilt);

// Columns of paraxial sheets in a frame of W x H client pixels showing rows
// rows of sheets of w x h: W / ((H / rows) / h x w), the row height an integer
// division and the rest truncated; at least 1 (a sheet wider than the frame
// still gets a column).
int ParaxialSheetColumns(int frameWidth, int frameHeight, int rows, int sheetWidth, int sheetHeight);

// ---- scales ------------------------------------------------------------------------

// The unit and tick positions of a scale bar over `pixels` pixels at spacing
// s: below 0.5 mm per pixel "mm" with a tick per millimetre, else "cm" with a
// tick per centimetre; tick i lies trunc(i / step + 0.5) pixels from the
// start, ticks up to trunc(pixels x step + 0.5) while they stay below limit.
struct MCScaleTicks {
    QString m_strUnit;
    std::vector<int> m_offsets; // tick i at m_offsets[i]
};
MCScaleTicks ComputeScaleTicks(int pixels, double spacing, int limit);

// From x0 to x1 along y, ticks down (15 pixels every 10th with its number,
// 10 every 5th, else 5) and the unit above the start.
void DrawHorizontalScaleBar(QPainter& painter, int x0, int x1, int y, double spacing, const QColor& color);
// At x over height rows, ticks to the left, texts turned to run downward; in
// (128, 255, 0).
void DrawVerticalScaleBar(QPainter& painter, int x, int height, double spacing);

// ---- annotations on a sheet --------------------------------------------------------

// How a sheet draws its records: the study view's pictures at zoom 1 with
// every coordinate moved by (dx, dy) (SheetAnnotationRules: arrows with a
// filled head 14 pixels long and 16 wide), distances labelled in millimetres
// (rows scaled by the row spacing, columns by the column spacing; either
// spacing missing counts both as 1).
MCAnnotationCanvas SheetAnnotationCanvas(int dx, int dy, double rowSpacing, double columnSpacing);
// Every record of the list, in its order (texts in their box).
void DrawSheetAnnotations(
    QPainter& painter, const MCAnnotationList& list, int dx, int dy, double rowSpacing, double columnSpacing);

// ---- the sheets ----------------------------------------------------------------------

// What is drawn over a panoramic picture: on a black layer of the picture's
// size (w x h + 2b), given the image's size, the band b and the crossing
// columns of the line's paraxial lines, left to right.
using PanoramicOverlay = std::function<void(
    QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h, int b)>;
// The builds below show nothing: the messages of reformatted images that could
// not be made for lack of memory go into status, for the caller to show.
//
// The document's current panoramic line's image between two black bands of b
// rows, the overlay merged into it, 24 bits per pixel; null without a current
// line or when the image or the layer cannot be built.
std::unique_ptr<MCBitmap> BuildPanoramicPicture(
    CHalvoraDoc* pDoc, const PanoramicOverlay& drawOverlay, MCBuildStatus& status);
// The panoramic sheet of the document's current panoramic line, 24 bits per
// pixel; null without a current line or when its image cannot be built.
std::unique_ptr<MCBitmap> BuildPanoramicSheet(CHalvoraDoc* pDoc, MCBuildStatus& status);
// Appends one 32-bit sheet per crossing paraxial line of the current line, in
// the order of their columns; a line whose image cannot be built is left out.
void BuildParaxialSheets(
    CHalvoraDoc* pDoc, std::vector<std::unique_ptr<MCBitmap>>& sheets, MCBuildStatus& status);
