#pragma once

// Painting of one annotation or measurement record over the image of a view
// cell: texts, arrows, distances and angles. The record is in image pixels
// and is mapped to the screen through the cell (ImageToScreen, the cell's
// zoom z); sizes of texts and arrow heads follow z. The geometry that decides
// the picture (arrow head, distance-line gap and label position) is computed
// by the annotation drawing (paint/AnnotationDrawing.h) under the view's
// rules; tests call its functions directly.
//
// Colours: the record's colour is 0x00RRGGBB. Label fonts are the record's
// face, weight, italic and underline at a character height of font size x z
// pixels; a label's angle rotates it counter-clockwise about its top-left
// corner.

#include "paint/AnnotationDrawing.h"
#include "platform/PlatformTypes.h"

#include <QFont>
#include <QSize>
#include <QString>

class MCAnnotation;
class MCViewCell;
class QPainter;

// The label angle of a distance record: its font angle in whole degrees; of
// a text or angle record: its font angle taken as tenths of a degree, as
// those records have always been drawn.
double DistanceLabelAngle(const MCAnnotation& a);
double TextLabelAngle(const MCAnnotation& a);

// The font of a record's label at zoom z: pixel size trunc(font size x z), at
// least 1.
QFont AnnotationFont(const MCAnnotation& a, double zoom);
// The font of a record's label in the image export: its face (generic sans
// serif when there is none), its size in pixels, bold unless the weight is 400.
QFont ExportAnnotationFont(const MCAnnotation& a);

// The box of a text record at zoom z: its text extent times z, truncated.
QSize TextRecordBox(const MCAnnotation& a, double zoom);
// A text record's text with its box's top-left corner at p, at zoom z, in the
// record's colour, by the output's text rules (angle, box, font): every output
// draws its text records through this.
void DrawTextRecord(
    QPainter& painter, const MCAnnotation& a, MPoint p, double zoom, const MCAnnotationRules& rules);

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
