#include "view/CHalvoraView.h"

#include "study/CHalvoraDoc.h"

void CHalvoraView::OnFrameOrderInverted()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    // A shape being placed was picked on the frames in their old order.
    if (m_gesture.Is<MCShapePlacement>())
        CancelGesture(GestureEnd::kDrop);
    m_images.RefreshReformattedImages();
    m_p3DCell->RebuildVolume();
    update();
}

void CHalvoraView::DeleteCurrentParaxialLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    if (doc->DeleteCurrentParaxialLine()) {
        m_images.RefreshParaxialImage(doc);
        if (const QImage* bitmap = m_images.ParaxialBitmap())
            FitCellToBitmap(kEditCellParaxial, *bitmap);
    }
    update();
}

void CHalvoraView::DeleteCurrentPanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    const MCPanoramicLineList& lines = doc->GetPanoramicLines();
    // A line being continued that is deleted is not put back; one after it
    // moves up. A paraxial line being drawn for the deleted line goes with it.
    if (MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>()) {
        if (drawing->nContinuedLine == lines.GetCurrentIndex())
            drawing->nContinuedLine = -1;
        else if (drawing->nContinuedLine > lines.GetCurrentIndex())
            --drawing->nContinuedLine;
    } else if (m_gesture.Is<MCParaxialDrawing>()) {
        CancelGesture(GestureEnd::kDrop);
    }
    doc->DeleteCurrentPanoramicLine();
    // The paraxial line tool needs a panoramic line: back to drawing one.
    if (m_nMouseTool == kToolParaxialLine && lines.GetCount() == 0)
        SelectMouseTool(kToolPanoramicLine);
    m_images.RefreshReformattedImages();
    update();
}
