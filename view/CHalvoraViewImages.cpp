#include "view/CHalvoraView.h"

#include "imaging/CDicomFile.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"

namespace {

// The current panoramic line of the document; null for none.
MCPanoramicLine* CurrentPanoramicLine(CHalvoraDoc* doc)
{
    return doc ? doc->m_series.m_panoramicLines.GetCurrent() : nullptr;
}

// The panoramic image of a line and the image reformatted along a paraxial
// line, from the study volume.
std::unique_ptr<MCImage> BuildPanoramicImageOf(CHalvoraDoc& doc, MCPanoramicLine& line)
{
    return doc.m_series.BuildPanoramicImage(&line);
}

std::unique_ptr<MCImage> ReformatAlong(
    CHalvoraDoc& doc, MCLineSegment& segment, int32_t shiftX, int32_t shiftY)
{
    return doc.m_series.ReformatAlongSegment(&segment, shiftX, shiftY);
}

} // namespace

MCPanoramicLine* CHalvoraView::GetCurrentPanoramicLine() const
{
    return CurrentPanoramicLine(GetDocument());
}

std::unique_ptr<QImage> CHalvoraView::CreateDisplayBitmap(const MCImage* pImage, bool bInvert) const
{
    // The vertical flip (the "UpsideDown" option) comes with the rendering;
    // the other turns follow it.
    std::unique_ptr<QImage> bitmap = RenderDisplayBitmap(pImage, bInvert, m_orientation.m_bFlipVertical);
    if (!bitmap || bitmap->isNull())
        return bitmap;
    if (m_orientation.m_bFlipHorizontal || m_orientation.m_bRotate270 || m_orientation.m_bRotate90) {
        MCDisplayOrientation turns = m_orientation;
        turns.m_bFlipVertical = false; // done while rendering
        *bitmap = OrientDisplayBitmap(*bitmap, turns);
    }
    return bitmap;
}

bool CHalvoraView::IsCurrentFileInverted() const
{
    CHalvoraDoc* doc = GetDocument();
    const CDicomFile* file = doc ? doc->GetCurrentFile() : nullptr;
    return file && file->IsMonochrome1();
}

void CHalvoraView::RefreshPanoramicImage(CHalvoraDoc* pDoc)
{
    m_pPanoramicImage.reset();
    m_pPanoramicBitmap.reset();
    if (MCPanoramicLine* line = CurrentPanoramicLine(pDoc)) {
        m_pPanoramicImage = BuildPanoramicImageOf(*pDoc, *line);
        if (m_pPanoramicImage)
            m_pPanoramicBitmap = CreateDisplayBitmap(m_pPanoramicImage.get(), IsCurrentFileInverted());
    }
    RefreshParaxialImage(pDoc);
}

void CHalvoraView::RefreshParaxialImage(CHalvoraDoc* pDoc)
{
    m_pParaxialImage.reset();
    m_pParaxialBitmap.reset();
    MCPanoramicLine* line = CurrentPanoramicLine(pDoc);
    if (!line)
        return;
    MCLineSegment* paraxial = line->m_paraxials.GetCurrent();
    if (!paraxial)
        return;
    m_pParaxialImage = ReformatAlong(*pDoc, *paraxial, line->m_nShiftX, line->m_nShiftY);
    if (m_pParaxialImage)
        m_pParaxialBitmap = CreateDisplayBitmap(m_pParaxialImage.get(), IsCurrentFileInverted());
}

void CHalvoraView::FreeReformattedImages()
{
    m_pParaxialImage.reset();
    m_pLiveParaxialImage.reset();
    m_pPanoramicImage.reset();
    m_pParaxialBitmap.reset();
    m_pLiveParaxialBitmap.reset();
    m_pPanoramicBitmap.reset();
}

void CHalvoraView::RefreshReformattedImages()
{
    FreeReformattedImages();
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = CurrentPanoramicLine(doc);
    if (!line)
        return;
    const bool invert = IsCurrentFileInverted();
    m_pPanoramicImage = BuildPanoramicImageOf(*doc, *line);
    if (m_pPanoramicImage) {
        m_pPanoramicBitmap = CreateDisplayBitmap(m_pPanoramicImage.get(), invert);
        if (m_pPanoramicBitmap && m_layouts.GetCount() >= 2 && GetCellCountOfMode(kViewModeEdit) >= 3)
            FitCellToBitmap(kEditCellPanoramic, *m_pPanoramicBitmap);
    }
    if (MCLineSegment* paraxial = line->m_paraxials.GetCurrent()) {
        m_pParaxialImage = ReformatAlong(*doc, *paraxial, line->m_nShiftX, line->m_nShiftY);
        if (m_pParaxialImage) {
            m_pParaxialBitmap = CreateDisplayBitmap(m_pParaxialImage.get(), invert);
            // With the vertical live paraxial tool the paraxial cell shows the live paraxial.
            if (m_pParaxialBitmap && AppState().m_nMouseTool != kToolVerticalLiveParaxial)
                FitCellToBitmap(kEditCellParaxial, *m_pParaxialBitmap);
        }
    }
}

void CHalvoraView::OnFrameOrderInverted()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    // A shape being placed was picked on the frames in their old order.
    if (m_gesture.Is<MCShapePlacement>())
        CancelGesture(GestureEnd::kDrop);
    RefreshReformattedImages();
    m_p3DCell->RebuildVolume();
    update();
}

void CHalvoraView::DeleteCurrentParaxialLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    if (MCPanoramicLine* line = CurrentPanoramicLine(doc)) {
        line->m_paraxials.RemoveAt(line->m_paraxials.m_nCurrent);
        RefreshParaxialImage(doc);
        if (m_pParaxialBitmap)
            FitCellToBitmap(kEditCellParaxial, *m_pParaxialBitmap);
    }
    update();
}

void CHalvoraView::DeleteCurrentPanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    MCPanoramicLineList& lines = doc->m_series.m_panoramicLines;
    // A line being continued that is deleted is not put back; one after it
    // moves up.
    if (MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>()) {
        if (drawing->nContinuedLine == lines.m_nCurrent)
            drawing->nContinuedLine = -1;
        else if (drawing->nContinuedLine > lines.m_nCurrent)
            --drawing->nContinuedLine;
    }
    lines.RemoveAt(lines.m_nCurrent);
    if (AppState().m_nMouseTool == kToolParaxialLine && lines.GetCount() == 0) {
        // The paraxial line tool needs a panoramic line: back to drawing one.
        AppState().m_nMouseTool = kToolPanoramicLine;
        ResetToolState();
    }
    RefreshReformattedImages();
    update();
}

int64_t CHalvoraView::GetParaxialLineCount() const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    return line ? line->m_paraxials.GetCount() : 0;
}

MCLineSegment* CHalvoraView::GetParaxialLine(int64_t nIndex) const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || nIndex < 0 || nIndex >= line->m_paraxials.GetCount())
        return nullptr;
    return line->m_paraxials.m_segments[size_t(nIndex)].get();
}

int64_t CHalvoraView::GetCurrentParaxialIndex() const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    return line ? line->m_paraxials.m_nCurrent : -1;
}

void CHalvoraView::AddParaxialLine(MCLineSegment* pSegment)
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = CurrentPanoramicLine(doc);
    if (!line || !pSegment)
        return;
    pSegment->m_nOwnerSegment = doc->m_series.m_panoramicLines.m_nCurrent;
    line->m_paraxials.AddCopy(*pSegment);
}
