#pragma once

// Painting of the dental lines over the view's cells: the panoramic lines and
// their paraxial lines on the axial cell, the crossing of the current paraxial
// line with the current panoramic line (on the axial and the panoramic cell),
// and the OrthoMPR cut lines. Lines are stored in image pixels and mapped to
// the screen through the cell that shows their image. The inputs come in one
// plain record so that the view and tests fill it the same way.

#include "paint/MouseTools.h"
#include "platform/PlatformTypes.h"
#include "study/MCPixelScale.h"

#include <QColor>

#include <cstdint>

class MCLineSegment;
class MCPanoramicLine;
class MCPanoramicLineList;
class MCSegmentList;
class MCViewCell;
class QPainter;

struct MCLineDrawState {
    MouseTool m_nTool = kToolPanoramicLine;
    bool m_bShowLines = true;
    // The view's line-tool state.
    bool m_bDrawingParaxial = false;
    bool m_bDrawingPanoramic = false;
    const MCLineSegment* m_pDrawnSegment = nullptr; // the segment being drawn
    const MCPanoramicLine* m_pDrawnLine = nullptr; // the panoramic line being drawn
    const MCLineSegment* m_pEditSegment = nullptr; // selected segment of the current line
    // The series.
    const MCPanoramicLineList* m_pLines = nullptr;
    uint32_t m_nFrames = 0;
    uint32_t m_nCurrentFrame = 0;
    MCPixelScale m_pixelScale; // of the axial frames
};

// Whether a segment has any end point set (not all four coordinates -1).
bool IsSegmentSet(const MCLineSegment& segment);

// The offset of the current panoramic line's copy at the current frame:
// shift x c / (n - 1) on each axis (integer arithmetic; 0 for a single frame).
MPoint PanoramicShiftAtFrame(const MCPanoramicLine& line, uint32_t nCurrentFrame, uint32_t nFrames);

// The axial cell's lines, only while lines are shown and the tool is not
// OrthoMPR. Paraxial lines: the segment being drawn, the paraxial segments of
// the panoramic line being drawn, the live or angular paraxial of its tool, or
// else every paraxial line of the current panoramic line (red start, blue end,
// yellow for the current one, orange for the others).
void PaintParaxialLines(QPainter& painter, const MCViewCell& axialCell, const MCLineDrawState& state);
// Panoramic lines: the line being drawn, every line of the series (the current
// one with its selected segment and circle segments marked while no line is
// being drawn), and the current line's dotted copy shifted for the current
// frame.
void PaintPanoramicLines(QPainter& painter, const MCViewCell& axialCell, const MCLineDrawState& state);

// The crossing of the current panoramic line with the paraxial segment of the
// tool in use: on the axial cell (isPanoramicCell false) a small box at the
// crossing point, on the panoramic cell a vertical line over the panoramic
// image's column of the crossing (nPanoramicHeight rows; nothing when 0).
void PaintCurrentPoints(QPainter& painter, const MCViewCell& cell, bool isPanoramicCell,
    int32_t nPanoramicHeight, const MCLineDrawState& state);

// One OrthoMPR cut line through centre: handles of size 2 at both ends (and at
// the centre when asked), and the line in two pieces that leave 10 pixels on
// either side of the centre, the inner ends kept inside the cell's destination
// rectangle. Nothing for a line without a raster path.
void PaintOrthoCutLine(QPainter& painter, const MCViewCell& cell, const MCLineSegment& line, MPoint centre,
    const QColor& color, bool bCentreHandle);
