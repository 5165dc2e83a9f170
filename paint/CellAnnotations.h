#pragma once

// Which annotation list a cell of the study view edits, and how far an edit
// made there goes when it goes "to all": the one answer the mouse tools, the
// annotation commands and the overlay painter ask.
//
// A cell edits the list of the image its role shows (MCViewLayout.h), by its
// number as a cell of the edit mode in every view mode: cell 0
// (kEditCellAxial) the list of the frame at a display position (the current
// frame's for the active cell), cell 1 the current paraxial line's of the
// current panoramic line, cell 2 the current panoramic line's. Other cells
// have no list.
//
// "To all" goes to the lists of the same owner: every frame of the series,
// every paraxial line of the current panoramic line, every panoramic line.
// The frames' lists are edited through the document, which keeps the
// apply-to-all flag of the annotation dialog and by it selects a record's
// linked copies on the other frames, adds a text to every frame with a layer
// and restyles the selected texts of every frame; a line's list is edited on
// its own, and its records are selected in it alone.

#include "study/AnnotationLists.h"

#include <cstdint>
#include <optional>

class CHalvoraDoc;
class MCAnnotation;
class MCAnnotationList;
class MCSeriesVolume;

// What names the list cell nCell edits while the study is worked on, its
// frame the one at display position nFramePosition; none for a cell without
// a list of its own. The list itself may be missing (FindAnnotationList):
// no frame shown there, no current panoramic or paraxial line.
std::optional<MCAnnotationListId> CellListId(
    const MCSeriesVolume& series, int32_t nCell, uint32_t nFramePosition);

// The pixel spacing distances on the list's image are measured in: a frame's,
// or that of the reformatted images' pixels for a line's list (and for none).
void ListPixelSpacing(const CHalvoraDoc& doc, const std::optional<MCAnnotationListId>& id,
    double& dRowSpacing, double& dColumnSpacing);

// The list a cell edits now (with the current frame) and the edits whose
// reach depends on its owner. Taken for one event or command: it keeps the
// list as the document had it when it was made.
class MCCellAnnotations {
public:
    // The list of cell nCell (a cell of the edit mode; -1 for none) of the
    // document (null: none).
    MCCellAnnotations(CHalvoraDoc* pDoc, int32_t nCell);

    // What names the list; none for a cell without one.
    const std::optional<MCAnnotationListId>& Id() const { return m_id; }
    // The list; null for none or when its frame or line is missing.
    MCAnnotationList* List() const { return m_pList; }
    // Whether the cell edits the current frame's list.
    bool IsFrame() const { return m_id && m_id->owner == AnnotationListOwner::kFrame; }

    // Selects the annotation (null: none) in the list with its owner's
    // selection: the document's for the current frame, the list's own for a
    // line. False for a cell without a list.
    bool Select(MCAnnotation* pAnnotation) const;
    // Selects the list's record with the id again, as Select (none when it
    // is gone).
    bool Reselect(int32_t nId) const;
    // A shape of the tools (an arrow, a distance, an angle) into the list,
    // selected there.
    void AddShape(const MCAnnotation& shape) const;
    // A text into the list, or with bToAll into every list "to all" reaches
    // (the frames with a layer).
    void AddText(const MCAnnotation& text, bool bToAll) const;
    // Removes the record with the id from the list.
    void Delete(int32_t nId) const;
    // The selected texts of the list, or with bToAll of every list "to all"
    // reaches, become copies of edited; the record with nId is selected
    // again. On the frames bToAll becomes the document's apply-to-all flag.
    void Restyle(const MCAnnotation& edited, int32_t nId, bool bToAll) const;
    // Whether there is another list for Add to all (more than one frame,
    // paraxial line of the current panoramic line or panoramic line).
    bool CanAddToAll() const;
    // A copy (same id) into every other list "to all" reaches.
    void AddToAll(const MCAnnotation& copy) const;

private:
    // Calls visit for every list "to all" reaches, this one included.
    template <typename Visit> void ForEachListToAll(Visit visit) const;

    CHalvoraDoc* m_pDoc = nullptr;
    std::optional<MCAnnotationListId> m_id;
    MCAnnotationList* m_pList = nullptr;
};
