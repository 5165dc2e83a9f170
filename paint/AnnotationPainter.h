#pragma once

// Annotation and measurement records painted over the image of a view cell.
// A record is in image pixels and is mapped to the screen through the cell
// (ImageToScreen, the cell's zoom z); sizes of texts and arrow heads follow z.
// The pictures themselves, under the view's rules, are the annotation
// drawing's (paint/AnnotationDrawing.h), which also declares the record
// helpers (label angles, fonts, text boxes) this header used to: the view
// draws a record over a cell with DrawAnnotationRecord on the cell's canvas
// (CellAnnotationCanvas) under ViewAnnotationRules() (MCOverlayPainter).
//
// Colours: the record's colour is 0x00RRGGBB. Label fonts are the record's
// face, weight, italic and underline at a character height of font size x z
// pixels; a label's angle rotates it counter-clockwise about its top-left
// corner.

#include "paint/AnnotationDrawing.h"
#include "platform/PlatformTypes.h"

#include <QString>

class MCViewCell;
class QPainter;

// The canvas of a view cell: image pixels mapped through the cell at its
// zoom; distances labelled for the spacings (DICOM order: rows, then
// columns) and unit.
MCAnnotationCanvas CellAnnotationCanvas(
    const MCViewCell& cell, double rowSpacing = 1.0, double columnSpacing = 1.0, int unit = kUnitMillimetre);

// Writes text with its top-left corner at p, rotated counter-clockwise by
// angleDegrees about p, in the painter's pen colour.
void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees);
