#pragma once

// The dental line tools of the study view, on the axial frame of cell 0, one
// class per tool over a shared base: the panoramic line drawn as a polyline
// (clicks add points, the move stretches the last segment, Shift shows the
// last segment's paraxials, Backspace takes the last segment back, the right
// click finishes it), a single paraxial line (two clicks, or a click and a
// right click), the edit-lines drags of panoramic points and paraxial ends,
// and the vertical and angular live paraxials. The panoramic and edit-lines
// tools open the popup of a segment point. While a line is drawn or dragged
// the panoramic and paraxial cells follow at once.

#include "paint/MouseTools.h"
#include "view/ViewTool.h"

#include <memory>
#include <span>

class MCLineSegment;
class MCPanoramicLine;

// The segment a drag or popup names (panoramic or paraxial), looked up in the
// document now; null when it is gone.
MCLineSegment* SegmentOfDrag(CHalvoraDoc* pDoc, const MCSegmentEndDrag& drag);
const MCLineSegment* SegmentOfDrag(const CHalvoraDoc* pDoc, const MCSegmentEndDrag& drag);
const MCLineSegment* SegmentOfDrag(const CHalvoraDoc* pDoc, const MCSegmentEndDrag& drag);

// Whether the panoramic line a paraxial line or angular live paraxial is
// drawn for is still the current one.
bool IsOnItsLine(const CHalvoraDoc& doc, const MCParaxialDrawing& drawing);

// What the line tools share. Every event of theirs acts only with a document,
// and ends first a paraxial line or angular live paraxial drawn for a
// panoramic line that is no longer current, as Escape ends it.
class MCLineTool : public MCViewTool {
public:
    MCLineTool(MCToolContext& context, const MCImagePicking& picking, MCReformattedCells& reformatted,
        const MCAxialMapping& axial, MCLineCommands& lines)
        : MCViewTool(context)
        , m_picking(picking)
        , m_reformatted(reformatted)
        , m_axial(axial)
        , m_lines(lines)
    {
    }

    // A line being drawn goes: the cells show the document's lines again (a
    // continued line is current again).
    void Cancel(MCViewGesture::Kind& ended, GestureEnd how) override;

protected:
    // Before each event: false without a document; a paraxial line drawn off
    // its line has ended.
    bool TakeEvent();
    // A document with cell 0 active.
    bool IsCellActive() const;
    MCPanoramicLine* CurrentLine() const;
    // An end point of a segment (bParaxial false) or of a paraxial line of the
    // current panoramic line within 3 image pixels of the client point on cell 0.
    bool IsSegmentEndAt(MPoint pt, bool bParaxial) const;
    // The end under the client point of the segments; false for none.
    bool GrabSegmentEnd(std::span<const std::unique_ptr<MCLineSegment>> segments, MPoint pt,
        int64_t* pSegment, int32_t* pEnd) const;
    // The right click over a segment point of the current line, nothing being
    // drawn: the point is grabbed for the popup's commands and the popup
    // opens; false elsewhere.
    bool OpenPopupAt(MPoint pt);
    // A paraxial line, or the angular live paraxial, drawn from the client point.
    void BeginSegment(MPoint pt, bool bAngular);
    // The rubber band from an anchor in the axial image toward the client
    // point, kept in the active cell, in the axial image.
    MPoint ClipBand(MPoint anchor, MPoint pt) const;

    const MCImagePicking& m_picking;
    MCReformattedCells& m_reformatted;
    const MCAxialMapping& m_axial;
    MCLineCommands& m_lines;
};

// The panoramic line tool: clicks add points, the move stretches the last
// segment, the right click finishes the line (or opens the popup of a segment
// point of the current line), Shift and Backspace while the line is drawn.
class MCPanoramicLineTool final : public MCLineTool {
public:
    using MCLineTool::MCLineTool;

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Key(int nKey, bool bDown, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;

    // The current panoramic line is continued: a copy of it becomes the line
    // being drawn, with a one-point segment at its last point that the band
    // stretches toward the cursor at once. The line stays in the document
    // until the continuation is finished (it is then replaced), so that
    // nothing is lost when the drawing is abandoned. Only with cell 0 active,
    // a current line and nothing else running; false when not begun. Shift in
    // modifiers shows the last segment's paraxials at once.
    bool BeginContinuation(Qt::KeyboardModifiers modifiers);

private:
    // The drawn line's last segment stretched toward the client point, with
    // Shift as given.
    void StretchPanoramicLine(MPoint pt, bool bShift);
    // The last segment's paraxial lines made again with Shift, or removed.
    void UpdateShiftParaxials(MCPanoramicDrawing& drawing, bool bShift);
    void FinishPanoramicLine();
};

// The paraxial line tool: a click starts the line, the move stretches it, the
// next click or a right click on the image adds it to the current panoramic
// line.
class MCParaxialLineTool final : public MCLineTool {
public:
    using MCLineTool::MCLineTool;

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;

private:
    void FinishParaxialLine();
};

// The edit-lines tool: drags an end point of a segment of the current
// panoramic line (the segments win) or of one of its paraxial lines; the
// right click opens the popup of a segment point.
class MCEditLinesTool final : public MCLineTool {
public:
    using MCLineTool::MCLineTool;

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;

private:
    bool EditSegmentEnd(int nStep, MPoint pt, bool bParaxial);
    // The cursor's point for the grabbed end kept in the image along the line
    // from the other end (*pOther).
    MPoint DraggedSegmentEnd(const MCLineSegment& segment, int32_t nEnd, MPoint pt, MPoint* pOther) const;
};

// The vertical live paraxial tool: the live paraxial's handle (its middle
// raster point) dragged along the current panoramic line.
class MCVerticalLiveParaxialTool final : public MCLineTool {
public:
    using MCLineTool::MCLineTool;

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;

private:
    // The live paraxial's middle raster point within 5 image pixels of the
    // client point on cell 0.
    bool IsLiveParaxialHandleAt(MPoint pt) const;
};

// The angular live paraxial tool: from its first click the live paraxial
// follows the mouse, over the release, until Escape or another tool.
class MCAngularLiveParaxialTool final : public MCLineTool {
public:
    using MCLineTool::MCLineTool;

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
};
