#pragma once

// The gesture the study view runs, as one value: nothing, or exactly one drag
// (from the button-down that starts it to its button-up) or one shape placed
// click by click. What a gesture works on in the document it holds by index
// or id and looks up again at each step, never as a pointer into a list that
// can change under it; what it builds (a shape, a line being drawn) it owns.
//
// Starting a gesture needs the view idle; it ends through its own last step or
// through CHalvoraView::CancelGesture, which every interruption calls (series
// closed or loaded, tool or view-mode change, focus or mouse grab lost,
// Escape). Either way the value is taken out first, so no handler can act on
// what it held.

#include "imaging/MCAnnotation.h"
#include "platform/PlatformTypes.h"
#include "study/AnnotationLists.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/OrthoCentreDrag.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

// ---- drags of the navigation tools ------------------------------------------
struct MCPanDrag { };
struct MCWindowLevelDrag {
    int32_t nStartCenter = 0; // the window when the drag began, modality units
    int32_t nStartWidth = 0;
};
struct MCZoomWindowDrag {
    MRect rc; // from the anchor corner to the cursor, client coordinates
    int32_t nAntsPhase = 0; // 0 .. 11, the marching ants' step
};
struct MCDynamicZoomDrag {
    MPoint ptImage; // the image point held in the cell's centre
};

// ---- annotations ----------------------------------------------------------------
// Which annotation list an annotation was grabbed or is placed in, as the
// active cell named it then (CellListId): the current frame's (by its index
// into the series' frames, which Invert Frame Order does not move), or the
// current paraxial or panoramic line's (by index); none for a cell without a
// list.
using MCAnnotationListKey = std::optional<MCAnnotationListId>;

// A record being placed point by point (an arrow, a distance, an angle):
// owned here until its last click hands a copy to the list it was started
// in. Every point of it is picked on the image its cell showed at its first
// click, and kept in that image's pixels, so that zooming, panning or
// resizing in between moves none: another frame, or another image in a
// paraxial or panoramic cell, ends the placement.
struct MCShapePlacement {
    std::unique_ptr<MCAnnotation> pShape;
    int32_t nClicks = 1; // points placed
    std::vector<MPoint> placed; // the points placed, the first one first, image pixels
    uint32_t nFramePosition = 0; // the current display position at the first click
    int32_t nFrameIndex = 0; // and the series' frame shown there
    MCAnnotationListKey list{}; // the active cell's list at the first click
};

// The move tool dragging a whole annotation, or one point of one.
struct MCAnnotationMove {
    MCAnnotationListKey list;
    int32_t nId = 0;
    MPoint ptSavedOffset; // its offset when the drag began
};
struct MCAnnotationPointDrag {
    MCAnnotationListKey list;
    int32_t nId = 0;
    int32_t nKind = 0; // the record's kind (MCAnnotationKind)
    int32_t nPoint = 0; // the grabbed point
    std::vector<MPoint> saved; // the record's points when the drag began
};

// ---- dental lines -----------------------------------------------------------------
// The lines being drawn keep their points, and the rubber band's anchor, in
// pixels of the axial image, which a zoom, pan or resize in between does not
// move.
// A panoramic line being drawn, owned here until the right click that
// finishes it hands a copy to the document.
struct MCPanoramicDrawing {
    std::unique_ptr<MCPanoramicLine> pLine;
    int32_t nClicks = 1;
    bool bShiftDown = false; // the Shift latch: the key's repeats do nothing more
    int64_t nContinuedLine = -1; // the document's line being continued, replaced when done
    MPoint ptAnchor{}; // the last placed point: the rubber band's anchor
    // The segments (by index) whose paraxial lines Shift made: the placed line
    // gets them again for its own segments, which the copy into the document
    // rebuilds from the end points.
    std::set<size_t> shiftSegments{};
};
// A paraxial line being drawn from its segment's start (its second click adds
// it to the current panoramic line), or the angular live paraxial following
// the mouse (until Escape or a tool change). Either belongs to the panoramic
// line current when it began: another current line ends it.
struct MCParaxialDrawing {
    std::unique_ptr<MCLineSegment> pSegment;
    bool bAngular = false;
    int64_t nLine = -1; // the current panoramic line at the first click
};
// The edit-lines tool dragging an end of a segment of the current panoramic
// line, or of one of its paraxial lines.
struct MCSegmentEndDrag {
    int64_t nLine = -1;
    int64_t nSegment = -1;
    int32_t nEnd = 0; // 0 start, 1 end
    bool bParaxial = false;
};
struct MCLiveParaxialDrag { };
// The panoramic popup of a segment end point, while it is open.
struct MCPanoramicPopup {
    int64_t nLine = -1;
    int64_t nSegment = -1;
};
// The OrthoMPR centre dragged in the axial image or in a plane image.
struct MCOrthoDrag {
    OrthoDragImage image = kOrthoDragAxial;
};

class MCViewGesture {
public:
    using Kind = std::variant<std::monostate, MCPanDrag, MCWindowLevelDrag, MCZoomWindowDrag,
        MCDynamicZoomDrag, MCShapePlacement, MCAnnotationMove, MCAnnotationPointDrag, MCPanoramicDrawing,
        MCParaxialDrawing, MCSegmentEndDrag, MCLiveParaxialDrag, MCPanoramicPopup, MCOrthoDrag>;

    bool IsIdle() const { return std::holds_alternative<std::monostate>(m_kind); }
    const Kind& Value() const { return m_kind; }
    template <typename T> bool Is() const { return std::holds_alternative<T>(m_kind); }
    // The running gesture as T; null when it is something else.
    template <typename T> T* Get() { return std::get_if<T>(&m_kind); }
    template <typename T> const T* Get() const { return std::get_if<T>(&m_kind); }

    // Starts a gesture in place of whatever ran (the view starts one only when
    // idle).
    template <typename T> T& Begin(T gesture) { return m_kind.template emplace<T>(std::move(gesture)); }
    // Ends the gesture: it is idle from now on and the caller gets what it held.
    Kind Take() { return std::exchange(m_kind, Kind{}); }

    // A drag, which lasts while the left button is held, as opposed to a
    // shape placed click by click (and the popup, which holds no button).
    bool HoldsButton() const
    {
        return !IsIdle() && !Is<MCShapePlacement>() && !Is<MCPanoramicDrawing>() && !Is<MCParaxialDrawing>()
            && !Is<MCPanoramicPopup>();
    }

    // The move tool drags an annotation or one of its points: paint shows the
    // drag snapshot with the annotation passes over it.
    bool DragsAnnotation() const { return Is<MCAnnotationMove>() || Is<MCAnnotationPointDrag>(); }

    // What the gesture is placing or drawing, for painting and tests: the
    // record being placed point by point, the panoramic line being drawn,
    // the paraxial line or angular live paraxial being drawn; null for none.
    const MCAnnotation* GetNewAnnotation() const
    {
        const MCShapePlacement* placement = Get<MCShapePlacement>();
        return placement ? placement->pShape.get() : nullptr;
    }
    const MCPanoramicLine* GetDrawnLine() const
    {
        const MCPanoramicDrawing* drawing = Get<MCPanoramicDrawing>();
        return drawing ? drawing->pLine.get() : nullptr;
    }
    const MCLineSegment* GetDrawnSegment() const
    {
        const MCParaxialDrawing* drawing = Get<MCParaxialDrawing>();
        return drawing ? drawing->pSegment.get() : nullptr;
    }
    bool IsDrawingPanoramic() const { return Is<MCPanoramicDrawing>(); }
    // The points the shape or line being placed has so far; 0 for none.
    int32_t GetClickCount() const
    {
        if (const MCShapePlacement* placement = Get<MCShapePlacement>())
            return placement->nClicks;
        if (const MCPanoramicDrawing* drawing = Get<MCPanoramicDrawing>())
            return drawing->nClicks;
        return Is<MCParaxialDrawing>() ? 1 : 0;
    }
    bool IsDrawingParaxial() const
    {
        const MCParaxialDrawing* drawing = Get<MCParaxialDrawing>();
        return drawing && !drawing->bAngular;
    }
    bool IsAngularParaxialLive() const
    {
        const MCParaxialDrawing* drawing = Get<MCParaxialDrawing>();
        return drawing && drawing->bAngular;
    }

    // Client point of the last handled event of a drag.
    MPoint m_ptLast;

private:
    Kind m_kind;
};
