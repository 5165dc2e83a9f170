#include "view/ViewZoomCommands.h"
#include "view/CellMapping.h"

#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

double MCViewZoomCommands::GetCellZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_view.GetCell(mode, nIndex);
    return cell ? cell->GetZoom() : 1.0;
}

double MCViewZoomCommands::GetActiveCellZoom() const
{
    if (!m_view.GetDocument())
        return 1.0;
    const MCViewLayout* layout = m_view.GetLayout(m_view.GetViewMode());
    const int active = layout ? layout->m_nActiveCell : 0;
    if (active >= 0 && m_view.GetCell(m_view.GetViewMode(), uint32_t(active)))
        return GetCellZoom(m_view.GetViewMode(), uint32_t(active));
    return GetCellZoom(m_view.GetViewMode(), 0);
}

double MCViewZoomCommands::GetFitZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_view.GetCell(mode, nIndex);
    return cell ? ::GetFitZoom(*cell) : 1.0;
}

double MCViewZoomCommands::GetFitWidthZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_view.GetCell(mode, nIndex);
    return cell ? ::GetFitWidthZoom(*cell) : 1.0;
}

double MCViewZoomCommands::GetFitHeightZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_view.GetCell(mode, nIndex);
    return cell ? ::GetFitHeightZoom(*cell) : 1.0;
}

void MCViewZoomCommands::SetCellZoom(ViewMode mode, uint32_t nIndex, double zoom, bool bRepaint)
{
    MCViewCell* cell = m_view.GetCell(mode, nIndex);
    if (!cell)
        return;
    cell->SetZoom(zoom, zoom);
    AnnounceZoom();
    if (bRepaint)
        m_view.update();
}

void MCViewZoomCommands::SetZoomAllCells(double zoom)
{
    if (!m_view.GetDocument())
        return;
    for (uint32_t i = 0; i < m_view.GetCellCount(); ++i)
        SetCellZoom(m_view.GetViewMode(), i, zoom, true);
    m_view.update();
}

void MCViewZoomCommands::ApplyZoomPolicy(ZoomPolicy policy)
{
    for (ViewMode mode : {kViewModeSingleFrame, kViewModeEdit, kViewModeFourFrames}) {
        for (uint32_t k = 0; k < m_view.GetCellCountOfMode(mode); ++k) {
            const double fit = GetFitZoom(mode, k);
            switch (policy) {
            case kZoomPolicyFitAlways:
                SetCellZoom(mode, k, fit, true);
                break;
            case kZoomPolicyEnlargeToFit:
                if (fit > 1.0)
                    SetCellZoom(mode, k, fit, true);
                break;
            case kZoomPolicyShrinkToFit:
                if (fit < 1.0)
                    SetCellZoom(mode, k, fit, true);
                break;
            default:
                SetCellZoom(mode, k, 1.0, true);
                break;
            }
        }
    }
}

void MCViewZoomCommands::AnnounceZoom()
{
    emit m_view.ZoomChanged(GetActiveCellZoom());
}

void MCViewZoomCommands::ApplyZoomCommand(ZoomCommand command)
{
    for (uint32_t i = 0; i < m_view.GetCellCount(); ++i) {
        const MCViewCell* cell = m_view.GetCell(m_view.GetViewMode(), i);
        if (cell)
            SetCellZoom(m_view.GetViewMode(), i, ZoomForCommand(*cell, command), true);
    }
}

bool MCViewZoomCommands::OnUpdateNeedsImage() const
{
    CHalvoraDoc* doc = m_view.GetDocument();
    return doc && doc->GetCurrentImage();
}

void MCViewZoomCommands::ScrollCell(ViewMode mode, uint32_t nIndex, int dx, int dy)
{
    CHalvoraDoc* doc = m_view.GetDocument();
    MCViewCell* cell = m_view.GetCell(mode, nIndex);
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    ScrollCellSource(*cell, dx, dy);
    m_view.update();
}

void MCViewZoomCommands::ScrollActiveCell(int dx, int dy)
{
    const int active = m_view.GetActiveCell();
    if (active >= 0)
        ScrollCell(m_view.GetViewMode(), uint32_t(active), dx, dy);
}

void MCViewZoomCommands::CentreOnImagePoint(MPoint pt)
{
    CHalvoraDoc* doc = m_view.GetDocument();
    const MCViewCell* cell = m_view.GetActiveCellObject();
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    ScrollActiveCell(int(cell->m_nImageWidth / 2) - pt.x, int(cell->m_nImageHeight / 2) - pt.y);
}

void MCViewZoomCommands::ZoomToWindowRect(const MRect& rc)
{
    MCViewCell* cell = m_view.GetActiveCellObject();
    if (!m_view.GetDocument() || !cell)
        return;
    const double zoom = ZoomForWindowRect(*cell, rc);
    if (zoom == 0.0) {
        m_view.update();
        return;
    }
    MPoint centre{
        int(double(rc.right - rc.left) * 0.5 + rc.left), int(double(rc.bottom - rc.top) * 0.5 + rc.top)};
    const int found = m_view.Mapping().CellFromPoint(centre);
    if (found != 0)
        m_view.Mapping().ScreenToImage(uint32_t(found - 1), &centre);
    SetCellZoom(m_view.GetViewMode(), uint32_t(m_view.GetActiveCell()), zoom, false);
    if (found != 0)
        CentreOnImagePoint(centre);
    else
        m_view.update();
}
