#pragma once

// Painting of one annotation or measurement record over the image of a view
// cell: texts, arrows, distances and angles. The record is in image pixels
// and is mapped to the screen through the cell (ImageToScreen, the cell's
// zoom z); sizes of texts and arrow heads follow z. The geometry that decides
// the picture (arrow head, distance-line gap and label position) is computed
// by plain functions that tests call directly.
//
// Colours: the record's colour is 0x00RRGGBB. Label fonts are the record's
// face, weight, italic and underline at a character height of font size x z
// pixels; a label's angle rotates it counter-clockwise about its top-left
// corner.

#include "platform/PlatformTypes.h"

#include <QFont>
#include <QString>

class MCAnnotation;
class MCViewCell;
class QPainter;

// The head of an arrow whose tip lies at the screen point tip and whose shaft
// runs in the direction angleDegrees (from the tip toward the tail, y pointing
// up) at zoom z: length u = trunc(14 z + 0.5), made odd; the base centre C at
// distance u from the tip; half-width e = u / 2 + 1; the triangle tip,
// C - e (sin t, cos t), C + e (sin t, cos t), each point rounded half up.
struct MCArrowHead {
    int m_nLength = 0;
    MPoint m_pts[3];
};
MCArrowHead ComputeArrowHead(MPoint tip, double angleDegrees, double zoom);

// How a distance line and its label are laid out on the screen, for the line
// a-b of N = trunc(|ab| + 0.5) pixels, a label V pixels wide and 2H high, and
// the label's own angle (the record's label angle, -90..90 degrees):
//   N > V + 4: the line is drawn as a-gapStart and gapEnd-b, the gap
//   trunc((N - V) / 2) pixels in from each end; the label starts at the gap's
//   start less (trunc(H sin a + 0.5), trunc(H cos a + 0.5)) when the line's
//   own direction a lies in -90..90 degrees, else at the gap's end plus those.
//   Otherwise the line is whole and the label is centred on its middle, moved
//   across it by H.
struct MCDistanceLayout {
    bool m_bGap = false;
    MPoint m_ptGapStart;
    MPoint m_ptGapEnd;
    MPoint m_ptLabel; // top-left corner of the (rotated) label
};
MCDistanceLayout LayoutDistance(
    MPoint a, MPoint b, int labelWidth, int labelHeight, double labelAngleDegrees);

// The font of a record's label at zoom z: pixel size trunc(font size x z), at
// least 1.
QFont AnnotationFont(const MCAnnotation& a, double zoom);

// Writes text with its top-left corner at p, rotated counter-clockwise by
// angleDegrees about p, in the painter's pen colour.
void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees);

// A text record: its text in the box (offset, offset + text extent) scaled by z
// and clipped to it; with handles, six yellow handles of size 2 on the box's
// corners and the middles of its top and bottom edges.
void PaintTextAnnotation(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles);
// An arrow: its shaft 4 pixels wide and its head at the first point; with
// handles, yellow handles of size 4 at both ends.
void PaintArrow(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles);
// A distance: end handles of size 3 in its colour, the line (with a gap for the
// label when it fits) in its line width, the label FormatDistanceLabel gives for
// the spacings (DICOM order: rows, then columns) and unit; with handles, yellow
// handles of size 4 at both ends.
void PaintDistance(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles,
    double rowSpacing, double columnSpacing, int unit);
// An angle: handles of size 3 at the arms' ends, both arms, an arc of radius 30
// around the vertex over the inner angle, the degrees text at the record's
// offset; with handles, yellow handles of size 4 at the vertex and both ends.
void PaintAngle(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles);
