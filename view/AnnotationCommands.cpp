// The annotations of the study view's active cell: its list and what hits a
// point there, the selection, the commands on the selected annotation (edit,
// colour, font, delete, add to every other frame or line) and their popups.

#include "view/AnnotationCommands.h"

#include "imaging/MCAnnotationList.h"
#include "paint/AnnotationKinds.h"
#include "paint/MouseTools.h"
#include "platform/FontUnits.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "view/CommandIds.h"
#include "view/MCColorDialog.h"
#include "view/MCDlgAddAnnotation.h"
#include "view/ViewCells.h"
#include "view/ViewTool.h"

#include <vector>

namespace {

// The popup classes of the kinds: texts (a label the user typed), arrows (no
// label) and measurements.
bool IsText(int32_t kind)
{
    // A kind without a row in the kinds table passes none of the three tests; texts and arrows
    // differ only by their row's label, and measurements by the row's own test.
    const MCAnnotationKindRow* row = FindAnnotationKind(kind);
    return row && row->label == MCAnnotationLabel::kUserText;
}
bool IsArrow(int32_t kind)
{
    const MCAnnotationKindRow* row = FindAnnotationKind(kind);
    return row && row->label == MCAnnotationLabel::kNone;
}
bool IsMeasurement(int32_t kind)
{
    const MCAnnotationKindRow* row = FindAnnotationKind(kind);
    return row && row->IsMeasurement();
}

} // namespace

int MCAnnotationCommands::ActiveAnnotationCell() const
{
    return m_cells.AnnotationCell();
}

// Built anew on each call from the document and the active cell's number, so every command acts on
// the cell that is active at that moment.
MCCellAnnotations MCAnnotationCommands::ActiveCell() const
{
    return {m_view.Document(), ActiveAnnotationCell()};
}

MCAnnotationList* MCAnnotationCommands::GetActiveAnnotationList() const
{
    return ActiveCell().List();
}

MCAnnotation* MCAnnotationCommands::HitTestAnnotation(MPoint imagePoint) const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    return list ? list->HitItem(imagePoint) : nullptr;
}

int32_t MCAnnotationCommands::KindAtPoint(MPoint imagePoint) const
{
    const MCAnnotation* hit = HitTestAnnotation(imagePoint);
    return hit ? hit->GetKind() : 0;
}

// Scans in list order and returns the first selected item, skipping null entries; the commands
// below therefore act on this first one even when several are selected.
MCAnnotation* MCAnnotationCommands::GetSelectedAnnotation() const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    if (!list)
        return nullptr;
    for (MCAnnotation* item : list->Items()) {
        if (item && item->IsSelected())
            return item;
    }
    return nullptr;
}

bool MCAnnotationCommands::SelectInActiveCell(MCAnnotation* annotation)
{
    return ActiveCell().Select(annotation);
}

// Repaints only when something was hit and the active cell accepted the selection.
void MCAnnotationCommands::SelectAnnotationAt(MPoint imagePoint)
{
    MCAnnotation* hit = HitTestAnnotation(imagePoint);
    if (hit && SelectInActiveCell(hit))
        m_view.RepaintLater();
}

bool MCAnnotationCommands::CanAddToAll() const
{
    return ActiveCell().CanAddToAll();
}

// Only the first selected annotation is tested: when it is of another kind, the result is null
// even if a later selected item would pass.
MCAnnotation* MCAnnotationCommands::SelectedOfKind(KindTest isOfKind) const
{
    MCAnnotation* selected = GetSelectedAnnotation();
    if (!selected || !isOfKind(selected->GetKind()))
        return nullptr;
    return selected;
}

// The ids are gathered before any deletion, so the list is not changed while its items are walked.
// With bAllSelected, every selected item goes, whatever its kind, once the first selected one has
// passed the test.
void MCAnnotationCommands::DeleteSelectedOfKind(KindTest isOfKind, bool bAllSelected)
{
    MCAnnotationList* list = GetActiveAnnotationList();
    const MCAnnotation* selected = SelectedOfKind(isOfKind);
    if (!list || !selected)
        return;
    std::vector<int32_t> ids;
    if (bAllSelected) {
        for (const MCAnnotation* item : list->Items()) {
            if (item && item->IsSelected())
                ids.push_back(item->GetId());
        }
    } else {
        ids.push_back(selected->GetId());
    }
    for (int32_t id : ids)
        list->DeleteById(id);
    m_view.RepaintLater();
}

// Texts delete every selected item of the list; arrows and measurements delete only the first
// selected one.
void MCAnnotationCommands::OnDeleteAnnotation()
{
    DeleteSelectedOfKind(IsText, true);
}
void MCAnnotationCommands::OnDeleteArrow()
{
    DeleteSelectedOfKind(IsArrow, false);
}
void MCAnnotationCommands::OnDeleteMeasurement()
{
    DeleteSelectedOfKind(IsMeasurement, false);
}

void MCAnnotationCommands::AddSelectedToAll(KindTest isOfKind)
{
    const MCCellAnnotations target = ActiveCell();
    const MCAnnotation* selected = SelectedOfKind(isOfKind);
    // Nothing is added, and nothing repainted, when the selection fails the test or the active
    // cell has nowhere to add to.
    if (!selected || !target.CanAddToAll())
        return;
    // The copy is taken first: adding to other lists leaves this one alone,
    // but the record is better not read from a list while lists change.
    target.AddToAll(MCAnnotation(*selected));
    m_view.RepaintLater();
}

void MCAnnotationCommands::OnAddAnnotationToAll()
{
    AddSelectedToAll(IsText);
}
void MCAnnotationCommands::OnAddArrowToAll()
{
    AddSelectedToAll(IsArrow);
}
void MCAnnotationCommands::OnAddMeasurementToAll()
{
    AddSelectedToAll(IsMeasurement);
}

void MCAnnotationCommands::ReselectAnnotation(int32_t nId)
{
    ActiveCell().Reselect(nId);
}

// bToAll is written only when the dialog is accepted; on a cancel the caller's value stays as it
// was.
std::unique_ptr<MCAnnotation> MCAnnotationCommands::AskNewText(bool& bToAll)
{
    MCDlgAddAnnotation dialog(m_dialogs.DialogParent(), m_view.Document(), m_view.TextStyles());
    if (RunAnnotationDialog(dialog) != QDialog::Accepted)
        return nullptr;
    bToAll = dialog.m_nApplyToAll != 0;
    return std::make_unique<MCAnnotation>(dialog.m_annotation);
}

int MCAnnotationCommands::RunAnnotationDialog(MCDlgAddAnnotation& dialog)
{
    // The -1 of a failed initialisation never equals QDialog::Accepted, so every caller treats it
    // as a cancel.
    return dialog.OnInitDialog() ? m_dialogs.RunDialog(dialog) : -1;
}

void MCAnnotationCommands::OnEditAnnotation()
{
    CHalvoraDoc* doc = m_view.Document();
    const MCAnnotation* selected = SelectedOfKind(IsText);
    if (!doc || !selected)
        return;
    // The id is read before the modal dialog runs, and it is the id Restyle is given afterwards.
    const int32_t nId = selected->GetId();
    MCDlgAddAnnotation dialog(m_dialogs.DialogParent(), doc, m_view.TextStyles());
    // The dialog starts from a copy of the selected text, with its id and linked element set
    // explicitly on it.
    dialog.m_annotation.Assign(*selected);
    dialog.m_annotation.SetId(nId);
    dialog.m_annotation.SetLinkedElement(selected->GetLinkedElement());
    dialog.m_strTitle = QStringLiteral("Edit Annotation");
    if (RunAnnotationDialog(dialog) != QDialog::Accepted)
        return;

    // The active cell is fetched again after the dialog; nothing is restyled when its Id() is
    // zero.
    const MCCellAnnotations target = ActiveCell();
    if (!target.Id())
        return;
    target.Restyle(dialog.m_annotation, nId, dialog.m_nApplyToAll != 0);
    m_view.RepaintLater();
}

void MCAnnotationCommands::ColorSelectedOfKind(KindTest isOfKind)
{
    MCAnnotationList* list = GetActiveAnnotationList();
    const MCAnnotation* selected = SelectedOfKind(isOfKind);
    if (!list || !selected)
        return;
    // The id is kept so that the record can be selected again once SetColorOfSelected has changed
    // the list. The colour goes to the dialog as an MColorRef and comes back converted to the
    // annotation's form. A cancel leaves the list and the view untouched.
    const int32_t nId = selected->GetId();
    MColorRef cr = ColorRefFromAnnotationColor(selected->GetColor());
    if (!MCColorDialog::Choose(&cr))
        return;
    list->SetColorOfSelected(AnnotationColorFromColorRef(cr));
    ReselectAnnotation(nId);
    m_view.RepaintLater();
}

void MCAnnotationCommands::OnArrowColor()
{
    ColorSelectedOfKind(IsArrow);
}
void MCAnnotationCommands::OnMeasurementColor()
{
    ColorSelectedOfKind(IsMeasurement);
}

void MCAnnotationCommands::OnMeasurementFont()
{
    MCAnnotationList* list = GetActiveAnnotationList();
    const MCAnnotation* selected = SelectedOfKind(IsMeasurement);
    if (!list || !selected)
        return;
    const int32_t nId = selected->GetId();
    // The font dialog works in pixels at the window's resolution; labels keep points.
    const int nDpi = m_dialogs.DialogDpi();
    MPromptFont font = PromptFontOf(*selected);
    // The stored points become the dialog's height at the dialog's DPI and are turned back into
    // points after OK, so the annotation never keeps a height that depends on the DPI.
    font.m_nHeight = FontHeightFromPoints(font.m_nHeight, nDpi);
    if (!UserPrompt().ChooseFont(font))
        return;
    font.m_nHeight = FontPointsFromHeight(font.m_nHeight, nDpi);

    MCAnnotation copy(*selected);
    ApplyPromptFont(copy, font);
    // The extent is measured on the copy after the new font is applied, so the list gets the box
    // size of the restyled text.
    const MSize extent = copy.GetTextExtent();
    list->ReplaceSelected(copy, extent.cx, extent.cy);
    ReselectAnnotation(nId);
    m_view.RepaintLater();
}

namespace {

// The prompts of the popup commands: what the status bar shows while an item
// is highlighted.
QString AnnotationCommandPrompt(int nId)
{
    static const struct {
        int nId;
        const char* pszPrompt;
    } kPrompts[] = {
        {kCmdEditAnnotation, "Edit the current annotation"},
        {kCmdDeleteAnnotation, "Delete the current annotation"},
        {kCmdAddAnnotationToAll, "Add the current annotation to all frames"},
        {kCmdArrowColor, "Change the color of the current arrow"},
        {kCmdDeleteArrow, "Delete the current arrow"},
        {kCmdAddArrowToAll, "Add the current arrow to all frames"},
        {kCmdMeasurementFont, "Change the font of the current measurement"},
        {kCmdMeasurementColor, "Change the color of the current measurement"},
        {kCmdDeleteMeasurement, "Delete the current measurement"},
        {kCmdAddMeasurementToAll, "Add the current measurement to all frames"},
    };
    // A linear search of the table; an id with no row gives an empty prompt.
    for (const auto& prompt : kPrompts) {
        if (prompt.nId == nId)
            return QString::fromLatin1(prompt.pszPrompt);
    }
    return {};
}

} // namespace

void MCAnnotationCommands::OnAnnotationCommand(int nId)
{
    // Ids outside the popup commands, 0 among them, do nothing.
    switch (nId) {
    case kCmdEditAnnotation:
        OnEditAnnotation();
        break;
    case kCmdArrowColor:
        OnArrowColor();
        break;
    case kCmdMeasurementFont:
        OnMeasurementFont();
        break;
    case kCmdMeasurementColor:
        OnMeasurementColor();
        break;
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

bool MCAnnotationCommands::ShowAnnotationPopup(MPoint pt)
{
    CHalvoraDoc* doc = m_view.Document();
    if (!doc || !doc->GetCurrentImage())
        return false;
    // MapToImage rewrites its copy; pt itself stays in client coordinates for placing the menu.
    MPoint p = pt;
    if (!m_picking.MapToImage(&p))
        return false;
    // The hit annotation is selected before the tool is checked, so with any other tool the click
    // still selects it and the function returns false.
    SelectAnnotationAt(p);

    // Only the annotation tools (those placing a kind, the mover and the
    // eraser) offer the popups. A hit has one kind, so the tool's order of
    // trying measurements or texts and arrows first does not change the menu.
    const MouseTool tool = m_tools.GetMouseTool();
    if (!FindKindPlacedBy(tool) && tool != kToolMoveAnnotation && tool != kToolEraseAnnotation)
        return false;
    // With no hit, KindAtPoint gives 0, and the popup is shown only when FindAnnotationKind knows
    // the kind.
    const int32_t kind = KindAtPoint(p);
    if (!FindAnnotationKind(kind))
        return false;

    // Each item is enabled when the selected annotation is of its kinds, the
    // add-to-all items when there is somewhere to add to as well.
    const bool bText = SelectedOfKind(IsText) != nullptr;
    const bool bArrow = SelectedOfKind(IsArrow) != nullptr;
    const bool bMeasurement = SelectedOfKind(IsMeasurement) != nullptr;
    const bool bToAll = CanAddToAll();
    // The items test the first selected annotation, not the one hit. When those differ, for
    // example a text selected ahead of the arrow that was hit, the arrow menu shows with its items
    // disabled.
    QList<MPopupItem> items;
    const auto item = [](int nId, const char* pszText, bool bEnabled) {
        return MPopupItem{nId, QString::fromLatin1(pszText), bEnabled, AnnotationCommandPrompt(nId)};
    };
    // Any known kind that is neither a text nor an arrow gets the measurement menu.
    if (IsText(kind)) {
        items = {item(kCmdEditAnnotation, "&Edit...", bText), item(kCmdDeleteAnnotation, "&Delete", bText),
            {}, item(kCmdAddAnnotationToAll, "&Add to all frames", bText && bToAll)};
    } else if (IsArrow(kind)) {
        items = {item(kCmdArrowColor, "&Color...", bArrow), {}, item(kCmdDeleteArrow, "&Delete", bArrow), {},
            item(kCmdAddArrowToAll, "&Add to all frames", bArrow && bToAll)};
    } else {
        items = {item(kCmdMeasurementFont, "&Font...", bMeasurement),
            item(kCmdMeasurementColor, "&Color...", bMeasurement), {},
            item(kCmdDeleteMeasurement, "&Delete", bMeasurement), {},
            item(kCmdAddMeasurementToAll, "&Add to all frames", bMeasurement && bToAll)};
    }
    // A returned 0 dispatches nothing, yet the function still returns true because a popup was
    // shown.
    const int chosen = UserPrompt().TrackPopupMenu(items, m_dialogs.ClientToGlobal(pt));
    if (chosen != 0)
        OnAnnotationCommand(chosen);
    return true;
}
