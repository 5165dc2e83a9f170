// The study view's side of its mouse tools: the mouse tool chosen, what the
// tools see of the view (MCToolContext), the tool of the current mouse tool,
// and the tool whose gesture runs.

#include "view/CHalvoraView.h"

#include "view/LineTool.h"
#include "view/NavigationTool.h"
#include "view/ViewToolContext.h"

ZoomMode CHalvoraView::GetZoomMode() const
{
    return m_pZoomTool->GetZoomMode();
}

void CHalvoraView::SelectMouseTool(MouseTool tool)
{
    m_nMouseTool = tool;
    ResetToolState();
    emit MouseToolChanged();
}

void CHalvoraView::SelectZoomTool(ZoomMode mode)
{
    m_pZoomTool->SetZoomMode(mode);
    SelectMouseTool(kToolZoom);
}

MCViewTool* CHalvoraView::CurrentTool() const
{
    const MouseTool tool = m_nMouseTool;
    return tool >= 0 && tool < kToolCount ? m_tools[tool].get() : nullptr;
}

bool CHalvoraView::HasTool(MouseTool tool) const
{
    return tool >= 0 && tool < kToolCount && m_tools[tool];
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

MCToolContext& CHalvoraView::ToolContext()
{
    return *m_pToolContext;
}

const MCToolContext& CHalvoraView::ToolContext() const
{
    return *m_pToolContext;
}

MCAnnotationCommands& CHalvoraView::Annotations()
{
    return m_pToolContext->Annotations();
}

MCPanoramicCommands& CHalvoraView::PanoramicCommands()
{
    return m_pToolContext->PanoramicCommands();
}

bool CHalvoraView::BeginContinuation()
{
    return m_pPanoramicTool->BeginContinuation(m_eventModifiers);
}
