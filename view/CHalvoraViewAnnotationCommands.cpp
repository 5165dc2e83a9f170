// The commands on the selected annotation of the active cell's list: select
// at a point, delete, and add to every other frame or line.

#include "view/CHalvoraView.h"

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"

#include <vector>

// Returns the first item in the active cell's list whose selected flag is set, skipping null
// items. If several are selected, only the earliest in list order is returned. Returns null when
// there is no list or nothing is selected.
MCAnnotation* CHalvoraView::GetSelectedAnnotation() const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    if (!list)
        return nullptr;
    for (MCAnnotation* item : list->Items()) {
        if (item && item->m_bSelected)
            return item;
    }
    return nullptr;
}

// imagePoint is in the active cell's image pixels. The hit is selected through whatever owns the
// active list: the document for the current frame in the axial cell, the current paraxial segment,
// or the current panoramic line. With no document, no hit or another cell, the selection is
// unchanged and nothing repaints.
void CHalvoraView::SelectAnnotationAt(MPoint imagePoint)
{
    CHalvoraDoc* doc = GetDocument();
    MCAnnotation* hit = HitTestAnnotation(imagePoint);
    if (!doc || !hit)
        return;
    switch (GetActiveCell()) {
    case kEditCellAxial:
        doc->SelectAnnotation(doc->GetCurrentFrameObject(), hit);
        break;
    case kEditCellParaxial:
        if (MCLineSegment* segment = GetParaxialLine(GetCurrentParaxialIndex()))
            segment->SelectAnnotation(hit);
        break;
    case kEditCellPanoramic:
        if (MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent())
            line->SelectAnnotation(hit);
        break;
    default:
        return;
    }
    update();
}

// Whether "Add to all" has a target besides the current one. The axial cell needs more than one
// frame, the paraxial cell more than one paraxial line on the current panoramic line, and the
// panoramic cell more than one panoramic line. For example, a one-frame series gives false in the
// axial cell. The current mode must have a layout.
bool CHalvoraView::CanAddToAll() const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !GetLayout(GetViewMode()))
        return false;
    switch (GetActiveCell()) {
    case kEditCellAxial:
        return doc->GetFrameCount() > 1;
    case kEditCellParaxial:
        // Enabled when there is another paraxial line to add to.
        if (MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent())
            return line->m_paraxials.GetCount() > 1;
        return false;
    case kEditCellPanoramic:
        return doc->m_series.m_panoramicLines.GetCount() > 1;
    default:
        return false;
    }
}

// Returns the selected annotation only if its kind is a or b, where b of 0 stands for no second
// kind. (kAnnotationDistance, kAnnotationAngle) accepts either measurement, while
// (kAnnotationArrow, 0) accepts arrows only.
MCAnnotation* CHalvoraView::SelectedOfKind(int32_t a, int32_t b) const
{
    MCAnnotation* selected = GetSelectedAnnotation();
    if (!selected || (selected->m_nKind != a && (b == 0 || selected->m_nKind != b)))
        return nullptr;
    return selected;
}

// Nothing is deleted unless the first selected item has kind a or b. Ids are gathered before any
// deletion, so the loop over Items() never sees the list change. With bAllSelected, every selected
// item goes, whatever its kind; otherwise only that first selected item goes.
void CHalvoraView::DeleteSelectedOfKind(int32_t a, int32_t b, bool bAllSelected)
{
    MCAnnotationList* list = GetActiveAnnotationList();
    const MCAnnotation* selected = SelectedOfKind(a, b);
    if (!list || !selected)
        return;
    std::vector<int32_t> ids;
    if (bAllSelected) {
        for (const MCAnnotation* item : list->Items()) {
            if (item && item->m_bSelected)
                ids.push_back(item->m_nId);
        }
    } else {
        ids.push_back(selected->m_nId);
    }
    for (int32_t id : ids)
        list->DeleteById(id);
    update();
}

// Texts delete every selected item, while arrows (524) and measurements (528) delete only the
// first selected one.
void CHalvoraView::OnDeleteAnnotation()
{
    DeleteSelectedOfKind(kAnnotationText, 0, true);
}
void CHalvoraView::OnDeleteArrow()
{
    DeleteSelectedOfKind(kAnnotationArrow, 0, false);
}
void CHalvoraView::OnDeleteMeasurement()
{
    DeleteSelectedOfKind(kAnnotationDistance, kAnnotationAngle, false);
}

void CHalvoraView::AddSelectedToAll(int32_t a, int32_t b)
{
    CHalvoraDoc* doc = GetDocument();
    const MCAnnotation* selected = SelectedOfKind(a, b);
    // CanAddToAll is checked again here, so the command does nothing when there is no other
    // target, however it was reached.
    if (!doc || !selected || !CanAddToAll())
        return;
    // The copy is taken first: adding to other lists leaves this one alone,
    // but the record is better not read from a list while lists change.
    const MCAnnotation copy(*selected);
    // Each target except the current one gets its own copy through AddCopy; the source list is
    // left unchanged.
    switch (GetActiveCell()) {
    case kEditCellAxial: {
        const MCFrame* current = doc->GetCurrentFrameObject();
        // Frames are visited by index from 0 to GetFrameCount() - 1; a null frame and the current
        // frame are skipped.
        for (uint32_t i = 0; i < doc->GetFrameCount(); ++i) {
            MCFrame* frame = doc->m_series.GetFrame(i);
            if (frame && frame != current)
                frame->m_annotations.AddCopy(copy);
        }
        break;
    }
    case kEditCellParaxial:
        if (MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent()) {
            // Segments are compared by pointer with the current paraxial segment. If there is no
            // current segment, every segment of the line gets a copy.
            const MCLineSegment* current = GetParaxialLine(GetCurrentParaxialIndex());
            for (const auto& segment : line->m_paraxials.m_segments) {
                if (segment.get() != current)
                    segment->m_annotations.AddCopy(copy);
            }
        }
        break;
    case kEditCellPanoramic: {
        const MCPanoramicLine* current = doc->m_series.m_panoramicLines.GetCurrent();
        for (const auto& line : doc->m_series.m_panoramicLines.m_lines) {
            if (line.get() != current)
                line->m_annotations.AddCopy(copy);
        }
        break;
    }
    default:
        return;
    }
    update();
}

void CHalvoraView::OnAddAnnotationToAll()
{
    AddSelectedToAll(kAnnotationText, 0);
}
void CHalvoraView::OnAddArrowToAll()
{
    AddSelectedToAll(kAnnotationArrow, 0);
}
void CHalvoraView::OnAddMeasurementToAll()
{
    AddSelectedToAll(kAnnotationDistance, kAnnotationAngle);
}

namespace {

// The popup's command ids. OnAnnotationCommand handles only the delete and add-to-all ones.
enum : int {
    kCmdEditAnnotation = 32853,
    kCmdDeleteAnnotation = 32855,
    kCmdAddAnnotationToAll = 32857,
    kCmdArrowColor = 32859,
    kCmdDeleteArrow = 32860,
    kCmdAddArrowToAll = 32862,
    kCmdMeasurementFont = 32864,
    kCmdMeasurementColor = 32865,
    kCmdDeleteMeasurement = 32866,
    kCmdAddMeasurementToAll = 32867,
};

} // namespace

// Any other id, including the disabled edit, colour and font entries, is ignored.
void CHalvoraView::OnAnnotationCommand(int nId)
{
    switch (nId) {
    case kCmdDeleteAnnotation:
        OnDeleteAnnotation();
        break;
    case kCmdAddAnnotationToAll:
        OnAddAnnotationToAll();
        break;
    case kCmdDeleteArrow:
        OnDeleteArrow();
        break;
    case kCmdAddArrowToAll:
        OnAddArrowToAll();
        break;
    case kCmdDeleteMeasurement:
        OnDeleteMeasurement();
        break;
    case kCmdAddMeasurementToAll:
        OnAddMeasurementToAll();
        break;
    default:
        break;
    }
}

// pt is a client point. Returns true once a popup has been shown, whether or not an item was
// chosen. Returns false when there is no current image, the point maps to no image, the mouse tool
// in the application state is not an annotation tool, or no annotation kind lies under the point.
// The selection at the point is made before the tool check, so it can change even when false is
// returned.
bool CHalvoraView::ShowAnnotationPopup(MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !doc->GetCurrentImage())
        return false;
    MPoint p = pt;
    if (!ScreenToImageAtPoint(&p))
        return false;
    SelectAnnotationAt(p);

    // Only the annotation tools offer the popups. A hit has one kind, so the
    // tool's order of trying measurements or texts and arrows first does not
    // change the menu.
    const MouseTool tool = AppState().m_nMouseTool;
    if (tool != kToolMeasureDistance && tool != kToolMeasureAngle && tool != kToolAnnotationText
        && tool != kToolAnnotationArrow && tool != kToolMoveAnnotation && tool != kToolEraseAnnotation)
        return false;
    const int32_t kind = KindAtPoint(p);
    if (kind != kAnnotationText && kind != kAnnotationArrow && kind != kAnnotationDistance
        && kind != kAnnotationAngle)
        return false;

    // The font, colour and edit commands need their dialogs; they are shown
    // disabled.
    const bool bSelected = GetSelectedAnnotation() != nullptr;
    // "Add to all frames" is enabled only when something is selected and another target exists.
    const bool bToAll = bSelected && CanAddToAll();
    // An empty {} entry is a separator between groups of items.
    QList<MPopupItem> items;
    if (kind == kAnnotationText) {
        items = {{kCmdEditAnnotation, QStringLiteral("&Edit..."), false},
            {kCmdDeleteAnnotation, QStringLiteral("&Delete"), bSelected}, {},
            {kCmdAddAnnotationToAll, QStringLiteral("&Add to all frames"), bToAll}};
    } else if (kind == kAnnotationArrow) {
        items = {{kCmdArrowColor, QStringLiteral("&Color..."), false}, {},
            {kCmdDeleteArrow, QStringLiteral("&Delete"), bSelected}, {},
            {kCmdAddArrowToAll, QStringLiteral("&Add to all frames"), bToAll}};
    } else {
        items = {{kCmdMeasurementFont, QStringLiteral("&Font..."), false},
            {kCmdMeasurementColor, QStringLiteral("&Color..."), false}, {},
            {kCmdDeleteMeasurement, QStringLiteral("&Delete"), bSelected}, {},
            {kCmdAddMeasurementToAll, QStringLiteral("&Add to all frames"), bToAll}};
    }
    // The menu opens at pt converted to global screen coordinates. A result of 0 means it was
    // dismissed without a choice.
    const QPoint global = mapToGlobal(QPoint(pt.x, pt.y));
    const int chosen = UserPrompt().TrackPopupMenu(items, {global.x(), global.y()});
    if (chosen != 0)
        OnAnnotationCommand(chosen);
    return true;
}
