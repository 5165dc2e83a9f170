#pragma once

// What the study view draws over each cell's image: the annotation and
// measurement passes of the lists the cells show, the panoramic and paraxial
// lines, the current crossing and the OrthoMPR cut lines. The pictures
// themselves are AnnotationPainter's and LinePainter's; the painter decides
// what is drawn where, from one plain record of the view's state at the time
// of the paint (MCOverlayScene), so that the cells' paint and the annotation
// drag's passes over its snapshot read the same.

#include "imaging/DistanceLabel.h"
#include "paint/LinePainter.h"
#include "paint/ViewMode.h"

#include <cstdint>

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
    // An annotation is being moved: the cells are drawn without their list
    // passes, which go over the drag's snapshot instead.
    bool m_bMovingAnnotation = false;
    // The rows of the panoramic image; 0 for none.
    int32_t m_nPanoramicHeight = 0;
    // The unit of the distance labels (a DistanceUnit).
    int32_t m_nDistanceUnit = kUnitMillimetre;
    bool m_bShowTextsAndArrows = true;
    bool m_bShowMeasurements = true;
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
    // the four list passes of image kind for display position d.
    void DrawCellOverlays(QPainter& painter, ViewMode mode, int cell, int d, int kind) const;

    // The list passes: the items of one kind of the list of image kind (0 the
    // frame at display position d, 1 the current paraxial line, 2 the current
    // panoramic line), mapped through cell (-1: the cell of the same number as
    // the kind). The annotation being created comes first when cell is the
    // active cell. Texts and arrows only while shown, distances and angles too.
    void DrawTextAnnotations(QPainter& painter, int d, int kind, int cell = -1) const;
    void DrawArrows(QPainter& painter, int d, int kind, int cell = -1) const;
    void DrawDistances(QPainter& painter, int d, int kind, int cell = -1) const;
    void DrawAngles(QPainter& painter, int d, int kind, int cell = -1) const;
    // One item through a cell of the current mode.
    void DrawTextAnnotation(QPainter& painter, int cell, const MCAnnotation& a) const;
    void DrawArrow(QPainter& painter, int cell, const MCAnnotation& a) const;
    // A distance on a frame (bReformatted false) or on a reformatted image,
    // labelled with the spacing of that image's pixels.
    void DrawDistance(QPainter& painter, int cell, const MCAnnotation& a, bool bReformatted) const;
    void DrawAngle(QPainter& painter, int cell, const MCAnnotation& a) const;
    // A pass for the current frame, then (edit mode) the paraxial and
    // panoramic images, each clipped to its cell: what the annotation drag
    // draws over its snapshot.
    void DrawAllTextAnnotations(QPainter& painter) const;
    void DrawAllArrows(QPainter& painter) const;
    void DrawAllDistances(QPainter& painter) const;
    void DrawAllAngles(QPainter& painter) const;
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
    // The annotation list of an image kind (null when it has none or is hidden).
    const MCAnnotationList* GetAnnotationList(int d, int kind) const;
    // One list pass: kind of annotation, the painter of one item.
    template <typename PaintItem>
    void DrawListPass(
        QPainter& painter, int d, int kind, int cell, int32_t annotationKind, PaintItem paintItem) const;
    using ListPass = void (MCOverlayPainter::*)(QPainter&, int, int, int) const;
    void DrawAllPasses(QPainter& painter, ListPass pass) const;

    MCOverlayScene m_scene;
};
