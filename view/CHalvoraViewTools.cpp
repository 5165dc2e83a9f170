// The study view's side of its mouse tools: the mouse tool chosen, what every
// tool sees of the view (MCToolContext), the tool of the current mouse tool,
// and the tool whose gesture runs.

#include "view/CHalvoraView.h"

#include "view/AnnotationCommands.h"
#include "view/LineTool.h"
#include "view/NavigationTool.h"
#include "view/PanoramicCommands.h"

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

MCAnnotationCommands& CHalvoraView::Annotations()
{
    return *m_pAnnotations;
}

MCPanoramicCommands& CHalvoraView::PanoramicCommands()
{
    return *m_pPanoramicCommands;
}

bool CHalvoraView::BeginContinuation()
{
    return m_pPanoramicTool->BeginContinuation(m_eventModifiers);
}
