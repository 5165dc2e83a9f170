// The study view's side of its mouse tools: what the tools see of it
// (MCToolContext), the tool of the current mouse tool, and the tool whose
// gesture runs.

#include "view/CHalvoraView.h"

#include "imaging/MCAnnotation.h"
#include "study/CHalvoraDoc.h"
#include "view/LineTool.h"
#include "view/MCDlgAddAnnotation.h"
#include "view/MoveTool.h"
#include "view/PlacementTool.h"
#include "view/ViewToolContext.h"

MCAnnotation* CHalvoraView::CreateArrowAnnotation(MPoint a, MPoint b) const
{
    const MPoint points[2] = {a, b};
    return NewPlacedShape(*m_pToolContext, kAnnotationArrow, points, 2).release();
}

MCAnnotation* CHalvoraView::CreateDistanceMeasurement(MPoint a, MPoint b) const
{
    const MPoint points[2] = {a, b};
    return NewPlacedShape(*m_pToolContext, kAnnotationDistance, points, 2).release();
}

MCViewTool* CHalvoraView::CurrentTool() const
{
    const MouseTool tool = AppState().m_nMouseTool;
    return tool >= 0 && tool <= kToolOrthoMpr ? m_tools[tool].get() : nullptr;
}

MCViewTool* CHalvoraView::ToolOfGesture(const MCViewGesture::Kind& gesture) const
{
    if (std::holds_alternative<std::monostate>(gesture))
        return CurrentTool();
    for (const auto& tool : m_tools)
        if (tool && tool->Owns(gesture))
            return tool.get();
    return nullptr;
}

bool CHalvoraView::StepTool(MouseTool tool, int nStep, MPoint pt)
{
    if (!m_pDocument || tool < 0 || tool > kToolOrthoMpr || !m_tools[tool])
        return false;
    MCViewTool& named = *m_tools[tool];
    if (nStep == 0)
        return CurrentTool() == &named && named.Press(pt);
    if (ToolOfGesture(m_gesture.Value()) != &named)
        return false;
    return nStep == 1 ? named.Move(pt) : named.Release(pt);
}

bool CHalvoraView::ZoomOutAtCursor()
{
    MCViewTool* tool = CurrentTool();
    return m_pDocument && tool == m_tools[kToolZoom].get() && tool->RightPress(CursorPosition());
}

int32_t CHalvoraView::KindAtPoint(MPoint imagePoint) const
{
    const MCAnnotation* hit = HitTestAnnotation(imagePoint);
    return hit ? hit->m_nKind : 0;
}

int32_t CHalvoraView::KindAtCursor() const
{
    const MCAnnotation* hit = AnnotationAtCursor();
    return hit ? hit->m_nKind : 0;
}

bool CHalvoraView::IsShapePointAt(MPoint pt, int32_t nKind) const
{
    return MCMoveTool::IsShapePointAt(*m_pToolContext, pt, nKind);
}

bool CHalvoraView::IsPanoramicPointAt(MPoint pt) const
{
    return static_cast<const MCLineTool&>(*m_tools[kToolEditLines]).IsSegmentEndAt(pt, false);
}

bool CHalvoraView::IsParaxialEndAt(MPoint pt) const
{
    return static_cast<const MCLineTool&>(*m_tools[kToolEditLines]).IsSegmentEndAt(pt, true);
}

bool CHalvoraView::IsLiveParaxialHandleAt(MPoint pt) const
{
    return static_cast<const MCLineTool&>(*m_tools[kToolEditLines]).IsLiveParaxialHandleAt(pt);
}
