#pragma once

// What the study view draws over each cell's image: the annotation and
// measurement passes of the lists the cells show, the panoramic and paraxial
// lines, the current crossing and the OrthoMPR cut lines. The pictures
// themselves are the annotation drawing's and LinePainter's; the painter decides
// what is drawn where, from one plain record of the view's state at the time
// of the paint (MCOverlayScene), so that the cells' paint and the annotation
// drag's passes over its snapshot read the same.

#include "imaging/DistanceLabel.h"
#include "paint/AnnotationKinds.h"
#include "paint/CellAnnotations.h"
#include "paint/LinePainter.h"
#include "paint/ViewMode.h"

#include <cstdint>
#include <optional>

class CHalvoraDoc;
class MCAnnotation;
class MCAnnotationList;
class MCViewCell;
class MCViewLayout;
class QPainter;

struct MCOverlayScene {
    // The document shown; nothing is drawn without one.
    const CHalvoraDoc* m_pDocument = nullptr;
    // The current view mode and its layout: the cells' mappings, the active
    // cell, the four-frame page's first frame.
    ViewMode m_nMode = kViewModeEdit;
    const MCViewLayout* m_pLayout = nullptr;
    int m_nActiveCell = -1;
    // The shape the gesture is placing; null for none.
    const MCAnnotation* m_pPlaced = nullptr;
    // An annotation or a point of one is being dragged: the cells whose
    // lists the drag can change are drawn without their list passes, which
    // go over the drag's snapshot instead.
    bool m_bMovingAnnotation = false;
    // The rows of the panoramic image; 0 for none.
    int32_t m_nPanoramicHeight = 0;
    // The unit of the distance labels (a DistanceUnit).
    int32_t m_nDistanceUnit = kUnitMillimetre;
    // The classes of annotations shown.
    MCShownLayers m_shown;
    // The mouse tool, the lines and the line being drawn; its current frame
    // is the document's current frame.
    MCLineDrawState m_lines;
};

class MCOverlayPainter {
public:
    explicit MCOverlayPainter(const MCOverlayScene& scene)
        : m_scene(scene)
    {
    }

    // What one cell of the mode shows over its image: the lines (cell 0), the
    // crossing, the OrthoMPR lines and, unless an annotation is being moved,
    // the list passes of image kind for display position d.
    void DrawCellOverlays(QPainter& painter, ViewMode mode, int cell, int d, int kind) const;

    // Every list pass, kind by kind in the order of kAnnotationKinds, for the
    // current frame, then (edit mode) the paraxial and panoramic images, each
    // clipped to its cell: what the annotation drag draws over its snapshot.
    void DrawAllAnnotations(QPainter& painter) const;
    // The panoramic and paraxial lines on cell 0.
    void DrawParaxialLines(QPainter& painter) const;
    void DrawPanoramicLines(QPainter& painter) const;
    // The crossing of the current paraxial line on cell 0 and its column on
    // the panoramic cell; the OrthoMPR cut lines (OrthoMPR tool only).
    void DrawCurrentPoints(QPainter& painter, int cell) const;
    void DrawOrthoLines(QPainter& painter, int cell) const;

    // The cell that shows the current frame in the current mode (-1 for none).
    int CurrentFrameCell() const;

private:
    // A cell of the current mode; null for a missing one.
    const MCViewCell* Cell(int cell) const;
    // What names the list of image kind (0 the frame at display position d,
    // 1 the current paraxial line, 2 the current panoramic line: the list
    // the edit cell of that number edits), and the list (null when there is
    // none or it is hidden).
    std::optional<MCAnnotationListId> ListOfImage(int d, int kind) const;
    const MCAnnotationList* GetAnnotationList(const std::optional<MCAnnotationListId>& id) const;
    // One list pass: the records of one annotation kind (while its class is
    // shown) of the list of image kind (0 the frame at display position d, 1
    // the current paraxial line, 2 the current panoramic line), mapped
    // through cell (-1: the cell of the same number as the image kind). The
    // annotation being created comes first when cell is the active cell.
    void DrawListPass(QPainter& painter, int d, int kind, int cell, const MCAnnotationKindRow& row) const;
    void DrawAllPasses(QPainter& painter, const MCAnnotationKindRow& row) const;

    MCOverlayScene m_scene;
};
