// The study view's side of its mouse tools: what the tools see of it
// (MCToolContext), the tool of the current mouse tool, and the tool whose
// gesture runs.

#include "view/CHalvoraView.h"

#include "view/LineTool.h"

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
