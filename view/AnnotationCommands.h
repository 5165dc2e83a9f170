#pragma once

// The study view's annotations as its commands see them: the list the active
// cell shows (the current frame's, the current paraxial line's or the current
// panoramic line's), what hits an image or client point there, the
// selection, and the commands on the selected annotation (edit, colour, font,
// delete, add to every other frame or line) with the right-click popups that
// offer them. A plain object owned by the view; it answers the tools' role
// MCActiveAnnotations, and works through the tools' context (MCToolContext),
// the mapping (MCImagePicking), the view's cells, the mouse tool chosen and
// the view's dialogs.

#include "imaging/MCAnnotation.h"
#include "paint/CellAnnotations.h"
#include "paint/MouseTools.h"
#include "platform/PlatformTypes.h"
#include "view/ToolRoles.h"

#include <cstdint>
#include <memory>

class MCAnnotationList;
class MCDlgAddAnnotation;
class MCToolContext;
class MCViewCells;
class QDialog;
class QWidget;

class MCAnnotationCommands final : public MCActiveAnnotations {
public:
    MCAnnotationCommands(MCToolContext& view, const MCImagePicking& picking, const MCViewCells& cells,
        const MCMouseToolChoice& tools, MCViewDialogs& dialogs)
        : m_view(view)
        , m_picking(picking)
        , m_cells(cells)
        , m_tools(tools)
        , m_dialogs(dialogs)
    {
    }
    MCAnnotationCommands(const MCAnnotationCommands&) = delete;
    MCAnnotationCommands& operator=(const MCAnnotationCommands&) = delete;

    // ---- the active cell's list ------------------------------------------------
    // The active cell's list, with the edits whose reach depends on its owner
    // (CellAnnotations.h).
    MCCellAnnotations ActiveCell() const;
    // The annotation list of the active cell: the current frame's (cell 0),
    // the current paraxial line's (1), the current panoramic line's (2); null
    // for other cells or when there is no such frame or line.
    MCAnnotationList* GetActiveAnnotationList() const;
    // The same for the tools (MCActiveAnnotations), with the active cell as a
    // cell of the edit mode and the selection in its list.
    MCAnnotationList* ActiveAnnotationList() const override { return GetActiveAnnotationList(); }
    int ActiveAnnotationCell() const override;
    void SelectInActiveList(MCAnnotation* pAnnotation) override { SelectInActiveCell(pAnnotation); }
    // The first annotation of the active cell's list hit at the image point;
    // null for none.
    MCAnnotation* HitTestAnnotation(MPoint imagePoint) const;
    // Kind of the first annotation of the active list hit at an image point;
    // 0 for none.
    int32_t KindAtPoint(MPoint imagePoint) const;

    // ---- the selection -----------------------------------------------------------
    // The first selected annotation of the active cell's list; null for none.
    MCAnnotation* GetSelectedAnnotation() const;
    // Selects the annotation hit at the image point with its owner's
    // selection and repaints; nothing when none is hit.
    void SelectAnnotationAt(MPoint imagePoint);
    // Selects the annotation (null: none) in the list of the active cell; false
    // when that cell holds no annotations.
    bool SelectInActiveCell(MCAnnotation* annotation);
    // Whether the selected annotation can go to the other frames or lines.
    bool CanAddToAll() const;

    // ---- commands on the selected annotation ---------------------------------------
    // Delete: the selected text(s), arrow or measurement of the active list.
    void OnDeleteAnnotation();
    void OnDeleteArrow();
    void OnDeleteMeasurement();
    // Add to all: a copy (same id) into every other frame, or every other
    // paraxial or panoramic line, by the active cell.
    void OnAddAnnotationToAll();
    void OnAddArrowToAll();
    void OnAddMeasurementToAll();
    // Edit: the annotation dialog on the selected text; on OK the selected
    // texts of the active cell's list (of every frame or line with its box
    // ticked) become the dialog's annotation and are selected again.
    void OnEditAnnotation();
    // Colour and font: the colour or font dialog; on OK the selected arrows or
    // measurements of the active cell's list take it and are selected again.
    void OnArrowColor();
    void OnMeasurementColor();
    void OnMeasurementFont();
    // The right-click popup of the annotation under the point (texts, arrows,
    // measurements) through the prompt service; false when none was shown.
    bool ShowAnnotationPopup(MPoint pt);
    // Runs a command of the annotation popups by its id.
    void OnAnnotationCommand(int nId);
    // The text tool's click: the annotation dialog for a new text; null when
    // it is not accepted, else the text and (bToAll) whether it goes to every
    // frame.
    std::unique_ptr<MCAnnotation> AskNewText(bool& bToAll);

private:
    // Which kinds of records a command applies to (the texts, the arrows, the
    // measurements).
    using KindTest = bool (*)(int32_t kind);
    // The selected annotation when its kind passes the test.
    MCAnnotation* SelectedOfKind(KindTest isOfKind) const;
    void DeleteSelectedOfKind(KindTest isOfKind, bool bAllSelected);
    void AddSelectedToAll(KindTest isOfKind);
    void ColorSelectedOfKind(KindTest isOfKind);
    // Selects the record with the id in the active cell's list again, with
    // the selection of its owner (the document, the paraxial or panoramic line).
    void ReselectAnnotation(int32_t nId);
    // Runs the annotation dialog, initialised first; its result (-1 when it
    // cannot be initialised).
    int RunAnnotationDialog(MCDlgAddAnnotation& dialog);

    MCToolContext& m_view;
    const MCImagePicking& m_picking;
    const MCViewCells& m_cells;
    const MCMouseToolChoice& m_tools;
    MCViewDialogs& m_dialogs;
};
