#include "output/PageImages.h"

#include "dicom/CDicomHeader.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "paint/AnnotationDrawing.h"
#include "paint/AnnotationPainter.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "paint/ViewDrawing.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QPainter>

#include <vector>

namespace {

// The spacing of the panoramic image's pixels (0 where the series' header
// gives none): the header's, unless the series' pixels are not square; then
// the image is sampled at the finer of the two spacings, both ways (the unit
// of MCSeriesVolume::GetPixelScale), and its scale and labels count that.
bool PanoramicPixelSpacing(CHalvoraDoc* pDoc, double& rowSpacing, double& columnSpacing)
{
    rowSpacing = columnSpacing = 0.0;
    const CDicomHeader* pHeader = pDoc ? pDoc->GetSeries().GetGeometryHeader() : nullptr;
    if (!pHeader)
        return false;
    const bool bSpacing = pHeader->GetPixelSpacing(rowSpacing, columnSpacing);
    if (pDoc->GetSeries().GetColumnScale() != 1.0)
        rowSpacing = columnSpacing = rowSpacing / pDoc->GetSeries().GetPixelScale().dRow;
    return bSpacing;
}

MPoint Moved(MPoint p, MPoint by, int dy)
{
    return {p.x + by.x, p.y + by.y + dy};
}

void DrawPanoramicAnnotations(CHalvoraDoc* pDoc, QPainter& painter, const MCPanoramicLine& line, int b)
{
    for (const MCAnnotation* a : line.m_annotations.Items()) {
        if (!a)
            continue;
        switch (a->GetKind()) {
        case kAnnotationText:
            DrawTextRecord(
                painter, *a, {a->GetOffset().x, a->GetOffset().y + b}, 1.0, PrintAnnotationRules());
            break;
        case kAnnotationArrow:
            DrawArrowGdi(painter, *a, b);
            break;
        case kAnnotationDistance:
            DrawDistanceGdi(pDoc, painter, *a, b);
            break;
        case kAnnotationAngle:
            DrawAngleGdi(painter, *a, b);
            break;
        default:
            break;
        }
    }
}

} // namespace

void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel)
{
    DrawHorizontalScaleBar(painter, 0, w, y, mmPerPixel, QColorFromAnnotationColor(kPrintScaleColor));
}

void DrawArrowGdi(QPainter& painter, const MCAnnotation& a, int dy)
{
    DrawSheetArrow(painter, a, 0, dy);
}

void DrawDistanceGdi(CHalvoraDoc* pDoc, QPainter& painter, const MCAnnotation& a, int dy)
{
    const MPoint p = Moved(a.GetPoint(0), a.GetOffset(), dy);
    const MPoint q = Moved(a.GetPoint(1), a.GetOffset(), dy);
    double rowSpacing = 0.0;
    double columnSpacing = 0.0;
    PanoramicPixelSpacing(pDoc, rowSpacing, columnSpacing);
    DrawDistancePicture(painter, p, q, FormatDistanceLabel(p, q, rowSpacing, columnSpacing, kUnitMillimetre),
        a.GetQFont(), DistanceLabelAngle(a), QColorFromAnnotationColor(a.GetColor()), a.GetLineWidth(),
        PrintAnnotationRules());
}

void DrawAngleGdi(QPainter& painter, const MCAnnotation& a, int dy)
{
    const QColor colour = QColorFromAnnotationColor(a.GetColor());
    const MCAnnotationRules rules = PrintAnnotationRules();
    DrawAnglePicture(painter, Moved(a.GetPoint(0), {}, dy), Moved(a.GetPoint(1), {}, dy),
        Moved(a.GetPoint(2), {}, dy), colour, a.GetLineWidth(), rules);
    if (!a.GetText().isEmpty()) {
        painter.save();
        painter.setFont(a.GetQFont());
        painter.setPen(colour);
        DrawAnnotationLabel(painter, Moved(a.GetOffset(), {}, dy), a.GetText(), TextLabelAngle(a), rules);
        painter.restore();
    }
}

std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc, MCBuildStatus& status)
{
    return DoubleBitmap(BuildPanoramicPicture(
        pDoc,
        [pDoc](QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h,
            int b) {
            painter.setPen(QColorFromAnnotationColor(kPrintMarkColor));
            DrawCutMarks(painter, columns, b, h);
            double rowSpacing = 0.0;
            double columnSpacing = 0.0;
            // The scale runs along the image's width: the spacing of its columns.
            if (PanoramicPixelSpacing(pDoc, rowSpacing, columnSpacing) && columnSpacing > 0.0)
                DrawScaleBar(painter, w, b + h, columnSpacing);
            DrawPanoramicAnnotations(pDoc, painter, line, b);
        },
        status));
}
