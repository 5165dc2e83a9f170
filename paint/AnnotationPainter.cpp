/*
 * Builds the annotation canvas of a view cell and draws single labels under the view's annotation
 * rules.
 */
#include "paint/AnnotationPainter.h"

#include "paint/MCViewCell.h"
#include "paint/ViewMapping.h"

MCAnnotationCanvas CellAnnotationCanvas(
    const MCViewCell& cell, double rowSpacing, double columnSpacing, int unit)
{
    MCAnnotationCanvas canvas;
    // The lambda keeps its own copy of the cell, so later changes to the cell do not reach the
    // canvas.
    canvas.m_toPicture = [cell](MPoint p) { return ImageToScreen(cell, p); };
    canvas.m_dZoom = cell.GetZoom();
    canvas.m_dRowSpacing = rowSpacing;
    canvas.m_dColumnSpacing = columnSpacing;
    canvas.m_nDistanceUnit = unit;
    return canvas;
}

void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees)
{
    DrawAnnotationLabel(painter, p, text, angleDegrees, ViewAnnotationRules());
}
