/*
 * Builds the study print's panoramic image. RenderPanoramicForPrint hands BuildPanoramicPicture a
 * drawing callback, then doubles the result with DoubleBitmap. The callback draws the cut marks,
 * the millimetre scale and the line's annotations through the print canvas and print rules.
 */
#include "output/PageImages.h"

#include "imaging/MCBitmap.h"
#include "paint/AnnotationDrawing.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "paint/ViewDrawing.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QPainter>

#include <vector>

void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel)
{
    DrawHorizontalScaleBar(painter, 0, w, y, mmPerPixel, QColorFromAnnotationColor(kPrintScaleColor));
}

MCAnnotationCanvas PrintAnnotationCanvas(CHalvoraDoc* pDoc, int dy)
{
    MCAnnotationCanvas canvas;
    // Image pixels land dy rows lower on the picture. The spacing is read only when there is a
    // document; the success of that read is not checked here.
    canvas.m_toPicture = [dy](MPoint p) { return MPoint{p.x, p.y + dy}; };
    if (pDoc)
        pDoc->GetReformatPixelSpacing(canvas.m_dRowSpacing, canvas.m_dColumnSpacing);
    return canvas;
}

std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc, MCBuildStatus& status)
{
    return DoubleBitmap(BuildPanoramicPicture(
        pDoc,
        [pDoc](QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h,
            int b) {
            // The pen colour set here is kept by DrawCutMarks and DrawScaleBar, which take no
            // colour of their own.
            painter.setPen(QColorFromAnnotationColor(kPrintMarkColor));
            DrawCutMarks(painter, columns, b, h, w);
            double rowSpacing = 1.0, columnSpacing = 1.0;
            // The scale runs along the image's width: the spacing of its columns.
            if (pDoc->GetReformatPixelSpacing(rowSpacing, columnSpacing) && columnSpacing > 0.0)
                DrawScaleBar(painter, w, b + h, columnSpacing);
            DrawAnnotationList(
                painter, line.Annotations().Items(), PrintAnnotationCanvas(pDoc, b), PrintAnnotationRules());
        },
        status));
}
