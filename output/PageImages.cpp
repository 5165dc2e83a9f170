#include "output/PageImages.h"

#include "dicom/CDicomHeader.h"
#include "imaging/MCBitmap.h"
#include "paint/AnnotationDrawing.h"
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

} // namespace

void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel)
{
    DrawHorizontalScaleBar(painter, 0, w, y, mmPerPixel, QColorFromAnnotationColor(kPrintScaleColor));
}

MCAnnotationCanvas PrintAnnotationCanvas(CHalvoraDoc* pDoc, int dy)
{
    MCAnnotationCanvas canvas;
    canvas.m_toPicture = [dy](MPoint p) { return MPoint{p.x, p.y + dy}; };
    PanoramicPixelSpacing(pDoc, canvas.m_dRowSpacing, canvas.m_dColumnSpacing);
    return canvas;
}

std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc, MCBuildStatus& status)
{
    return DoubleBitmap(BuildPanoramicPicture(
        pDoc,
        [pDoc](QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h,
            int b) {
            painter.setPen(QColorFromAnnotationColor(kPrintMarkColor));
            DrawCutMarks(painter, columns, b, h, w);
            double rowSpacing = 0.0;
            double columnSpacing = 0.0;
            // The scale runs along the image's width: the spacing of its columns.
            if (PanoramicPixelSpacing(pDoc, rowSpacing, columnSpacing) && columnSpacing > 0.0)
                DrawScaleBar(painter, w, b + h, columnSpacing);
            DrawAnnotationList(
                painter, line.Annotations().Items(), PrintAnnotationCanvas(pDoc, b), PrintAnnotationRules());
        },
        status));
}
