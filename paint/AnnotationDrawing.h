#pragma once

// The pictures of texts, arrows, distances and angles, for every output that
// draws annotation records: the study view, the paraxial sheet, the printed
// panoramic image and the image export. The geometry (a text's box and turn,
// an arrow's head, a distance's gap, end marks and label, an angle's arc) is
// written here once;
// what an output does its own way is a named rule of MCAnnotationRules, and
// each output has its set of rules below. Points are screen or picture pixels
// with y pointing down; directions are degrees counter-clockwise with y
// pointing up, as GetSegmentAngle measures them.
//
// The outputs hand over records, not pictures: DrawAnnotationRecord chooses
// a record's picture by its kind, and DrawAnnotationList draws a list in the
// order the rules say, so that an output names no kind. What an output knows
// of its picture (where an image pixel lands, its zoom, how distances are
// labelled, what is shown, which tool is current) is its MCAnnotationCanvas.

#include "imaging/DistanceLabel.h"
#include "paint/AnnotationKinds.h"
#include "platform/PlatformTypes.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <functional>
#include <span>

class MCAnnotation;
class QPainter;
class QPen;

// Degrees to radians: times pi / 180, times pi then divided by 180 (the two
// differ in the last bit, and so at times in a rounded pixel), or times the
// export's 3.14159 / 180.
enum class AngleFactor { kPiOver180, kPiThenOver180, kExport };
double ToRadians(double degrees, AngleFactor factor);

// How a coordinate becomes a pixel: trunc(v + 0.5) (toward zero for negative
// values), or floor(v + 0.5).
enum class PixelRounding { kTruncHalfUp, kFloorHalfUp };

int RoundPixel(double v, PixelRounding rounding);

// The point at distance r from p in a direction given in radians or in
// degrees (y up): (p.x + r cos t, p.y - r sin t), each coordinate rounded
// (trunc(v + 0.5) unless told otherwise).
MPoint PointAlongRadians(
    MPoint p, double radians, double r, PixelRounding rounding = PixelRounding::kTruncHalfUp);
MPoint PointAlongDegrees(MPoint p, double degrees, double r);

// How a step along or across a line is added to a pixel: the sum rounded, or
// the step rounded first and then added (or subtracted) whole.
enum class StepRounding { kRoundSum, kRoundStep };

// Pens: the view's (square ends for one pixel, round ends and joins when
// wider), the print's desktop-like pens (flat ends for one pixel: the last
// point left out; round ends when wider), the export's (flat ends, mitred
// joins), or the painter's plain pen of the colour.
enum class PenShape { kView, kPrint, kExport, kPlain };

// Where a distance's label stands when the line is too short for a gap:
// centred on the middle along the label's own direction and moved across it
// by half its height (the view), or from the first end, back along the line by
// half the excess of the label over the line, and across it by half the
// label's height (the print and the export).
enum class BesideLabel { kCentredOnMiddle, kFromFirstEnd };

// How an angle's arc is chosen and handed to the painter: counter-clockwise
// from the arm the inner angle starts at, with lround of sixteenths (the
// view) or rounded half up (the print; on a straight angle with the first arm
// at 180 degrees or more, from the second arm); or clockwise in the mirrored
// angles 360 - a as the export measures them.
enum class ArcRule { kView, kPrint, kExportClockwise };

// How a text record's stored label angle turns its text: read as tenths of a
// degree, as whole degrees, or not at all.
enum class TextAngle { kTenths, kWholeDegrees, kUpright };

// How a text's box bounds it: clipped to the box before the painter turns (the
// box stays upright while the text turns), clipped after it (the box turns
// with the text), or not at all (the text laid out from its top-left corner).
enum class TextBox { kClipBeforeTurning, kClipAfterTurning, kUnbounded };

// The font of a text record: the record's at its size times the zoom (at
// least 1 pixel), the record's as stored, or the export's (the record's face,
// else a generic sans serif, bold unless the weight is 400).
enum class TextFont { kZoomed, kStored, kExport };

// The order in which a list is drawn: kind by kind in the order of
// kAnnotationKinds, or record by record as the list holds them.
enum class AnnotationOrder { kByKind, kAsListed };

struct MCAnnotationRules {
    AnnotationOrder m_order = AnnotationOrder::kByKind;
    PixelRounding m_rounding = PixelRounding::kTruncHalfUp;
    // The angle factors of steps along a line, of steps across it (and of a
    // label centred on a line), of arrow heads, and of the ends of an angle's
    // arc.
    AngleFactor m_along = AngleFactor::kPiThenOver180;
    AngleFactor m_across = AngleFactor::kPiOver180;
    AngleFactor m_head = AngleFactor::kPiOver180;
    AngleFactor m_arcEnds = AngleFactor::kPiThenOver180;
    // Labels measured and drawn as text laid out in a box from its top-left
    // corner (else by their advance and font height, from the baseline at the
    // ascent).
    bool m_bLayoutText = false;
    // The pen width of measurement lines: the record's own (0) or this one.
    int m_nLineWidth = 0;

    // Arrows: the record's points moved by its offset (else taken as they
    // are); the head turned by the direction of the points on the picture
    // (else on the image); the pens of the shaft (4 pixels wide) and of the
    // head's outline; the head's length and half-width in pixels (0: from the
    // zoom, as ComputeArrowHead); its side corners rounded as points (false)
    // or as offsets from the base centre (true); the head filled with
    // antialiasing turned off (else as the painter is set).
    bool m_bArrowOffset = true;
    bool m_bHeadAlongPicture = false;
    PenShape m_shaftPen = PenShape::kView;
    PenShape m_headPen = PenShape::kView;
    int m_nHeadLength = 0;
    double m_dHeadHalfWidth = 0.0;
    bool m_bHeadSidesAsOffsets = false;
    bool m_bHeadWithoutAntialiasing = false;

    // Distances: the pen of the line; the end marks: frames of DrawHandle of
    // size 3 (false) or squares 7 pixels wide drawn with the line's pen
    // (true); the ends swapped so that the line reads left to right; steps
    // along and across; half the label's height in whole pixels; the beside
    // rule and its step rounded half up (or an integer division); the label
    // turned by the line's own direction (else by the record's label angle).
    PenShape m_linePen = PenShape::kView;
    bool m_bSquareEndMarks = false;
    bool m_bReadLeftToRight = false;
    StepRounding m_steps = StepRounding::kRoundSum;
    bool m_bWholeHalfHeight = false;
    BesideLabel m_beside = BesideLabel::kCentredOnMiddle;
    bool m_bBesideStepRounded = false;
    bool m_bLabelAlongLine = false;

    // Angles: the arc, and how the record's label angle turns the degrees.
    ArcRule m_arc = ArcRule::kView;
    TextAngle m_angleLabel = TextAngle::kTenths;

    // Texts: how a text record's angle, box and font are taken.
    TextAngle m_textAngle = TextAngle::kTenths;
    TextBox m_textBox = TextBox::kClipBeforeTurning;
    TextFont m_textFont = TextFont::kZoomed;

    int Round(double v) const { return RoundPixel(v, m_rounding); }
    // The point r pixels from p in the direction degrees (sign -1: the other
    // way), by m_along and m_steps.
    MPoint Along(MPoint p, double degrees, int r, int sign) const;
    // The point r pixels across the direction degrees from p (sign 1: to
    // the right of it), the step rounded first, by m_across.
    MPoint Across(MPoint p, double degrees, double r, int sign) const;
    // The point r pixels from p in the direction degrees, by m_arcEnds.
    MPoint ArcEnd(MPoint p, double degrees, double r) const;
};

// The rules of each output.
MCAnnotationRules ViewAnnotationRules();
MCAnnotationRules SheetAnnotationRules();
MCAnnotationRules PrintAnnotationRules();
MCAnnotationRules ExportAnnotationRules();

// A pen of the shape, colour and width.
QPen AnnotationPen(PenShape shape, const QColor& color, int width);

// The head of an arrow whose tip lies at tip and whose shaft runs in the
// direction angleDegrees (from the tip toward the tail) at zoom z: length u
// (the rules' length, else trunc(14 z + 0.5) made odd); the base centre C at
// distance u from the tip; half-width e (the rules', else u / 2 + 1); the
// triangle tip, C - e (sin t, cos t), C + e (sin t, cos t), each point rounded
// (or C and the offsets e (sin t, cos t) rounded each).
struct MCArrowHead {
    int m_nLength = 0;
    MPoint m_pts[3];
};
MCArrowHead ComputeArrowHead(
    MPoint tip, double angleDegrees, double zoom, const MCAnnotationRules& rules = ViewAnnotationRules());

// How a distance line a-b of N = |ab| pixels (rounded) and its label of
// labelWidth V x labelHeight 2H pixels are laid out; labelAngleDegrees is the
// record's label angle. The ends are first swapped where the rules read the
// line left to right. With t the direction from a to b:
//   N > V + 4: the line is drawn as a-gapStart and gapEnd-b, the gap
//   (N - V) / 2 pixels in from each end; the label starts at the gap's start
//   less (H sin t, H cos t) (each rounded) when t lies in -90..90 degrees,
//   else at the gap's end plus those.
//   Otherwise the line is whole and the label stands as BesideLabel says.
struct MCDistanceLayout {
    bool m_bGap = false;
    MPoint m_ptStart; // the ends as drawn (swapped when the rules say so)
    MPoint m_ptEnd;
    MPoint m_ptGapStart;
    MPoint m_ptGapEnd;
    MPoint m_ptLabel; // top-left corner of the (rotated) label
    double m_dLabelAngle = 0.0;
};
MCDistanceLayout LayoutDistance(MPoint a, MPoint b, int labelWidth, int labelHeight, double labelAngleDegrees,
    const MCAnnotationRules& rules = ViewAnnotationRules());

// The arc of an angle at vertex v with arms toward p1 and p2, radius r: the
// start and span in sixteenths of a degree as QPainter::drawArc takes them;
// none when the arms' points at distance r are the same pixel.
struct MCAngleArc {
    bool m_bDrawn = false;
    int m_nStart = 0;
    int m_nSpan = 0;
};
MCAngleArc ComputeAngleArc(MPoint v, MPoint p1, MPoint p2, int radius, const MCAnnotationRules& rules);

// A label with its top-left corner at p, turned counter-clockwise by
// angleDegrees about it, in the painter's font and pen; its size in font.
void DrawAnnotationLabel(
    QPainter& painter, MPoint p, const QString& text, double angleDegrees, const MCAnnotationRules& rules);
QSize MeasureAnnotationLabel(const QFont& font, const QString& text, const MCAnnotationRules& rules);

// A text with its top-left corner at p, in font and color, turned
// counter-clockwise by angleDegrees about p, left and top aligned in its box
// (line breaks honoured, no word wrap) and bounded by it as m_textBox says;
// nothing when a bounding box is empty. The painter's font and pen are left
// as they were.
void DrawTextPicture(QPainter& painter, MPoint p, QSize box, const QString& text, const QFont& font,
    const QColor& color, double angleDegrees, const MCAnnotationRules& rules);

// Drawing: an arrow (shaft 4 pixels wide, filled head at tip, the head turned
// by angleDegrees: the direction of the record's own points); a distance
// (end marks, the line with its gap, the label in font); an angle (both arms,
// the arc of radius 30, end marks); each in color by the rules.
void DrawArrowPicture(QPainter& painter, MPoint tip, MPoint tail, double angleDegrees, double zoom,
    const QColor& color, const MCAnnotationRules& rules);
void DrawDistancePicture(QPainter& painter, MPoint a, MPoint b, const QString& label, const QFont& font,
    double labelAngleDegrees, const QColor& color, int lineWidth, const MCAnnotationRules& rules);
void DrawAnglePicture(QPainter& painter, MPoint v, MPoint p1, MPoint p2, const QColor& color, int lineWidth,
    const MCAnnotationRules& rules);

// ---- records ------------------------------------------------------------------

// The label angle of a distance record: its font angle in whole degrees; of
// a text or angle record: its font angle taken as tenths of a degree, as
// those records have always been drawn.
double DistanceLabelAngle(const MCAnnotation& a);
double TextLabelAngle(const MCAnnotation& a);

// The font of a record's label at zoom z: pixel size trunc(font size x z), at
// least 1.
QFont AnnotationFont(const MCAnnotation& a, double zoom);
// The font of a record's label in the image export: its face (generic sans
// serif when there is none), its size in pixels, bold unless the weight is 400.
QFont ExportAnnotationFont(const MCAnnotation& a);

// The box of a text record at zoom z: its text extent times z, truncated.
QSize TextRecordBox(const MCAnnotation& a, double zoom);
// A text record's text with its box's top-left corner at p, at zoom z, in the
// record's colour, by the output's text rules (angle, box, font).
void DrawTextRecord(
    QPainter& painter, const MCAnnotation& a, MPoint p, double zoom, const MCAnnotationRules& rules);

// What an output hands the drawing of its records besides its rules: where
// the image's pixels land on its picture, the zoom of the texts and arrow
// heads that follow one, how distances are labelled, which classes of
// records a list shows and under which tool a selected record shows its
// handles.
struct MCAnnotationCanvas {
    // Image pixels to picture pixels; the identity when empty.
    std::function<MPoint(MPoint)> m_toPicture;
    double m_dZoom = 1.0;
    // The size of the image's pixels in millimetres (rows, then columns) and
    // the unit (a DistanceUnit) of distance labels.
    double m_dRowSpacing = 1.0;
    double m_dColumnSpacing = 1.0;
    int m_nDistanceUnit = kUnitMillimetre;
    // A list leaves out the kinds whose shown class is hidden; all shown by
    // default.
    MCShownLayers m_shown;
    // In a list a selected record shows its handles when its kind shows them
    // under this tool (ShowsHandlesUnder); none under kToolCount.
    MouseTool m_nTool = kToolCount;

    MPoint ToPicture(MPoint p) const { return m_toPicture ? m_toPicture(p) : p; }
    bool ShowsHandles(const MCAnnotation& a) const;
};

// One record of any kind as the rules draw it on the canvas; with its
// handles (the view's yellow marks: six of size 2 on a text's box before the
// text, else one of size 4 on each of the record's points after it) when
// bHandles. A kind without a picture draws nothing.
void DrawAnnotationRecord(QPainter& painter, const MCAnnotation& a, const MCAnnotationCanvas& canvas,
    const MCAnnotationRules& rules, bool bHandles = false);
// The records of one kind, in the list's order, each with its handles where
// the canvas shows them; a text record without text is left out.
void DrawAnnotationsOfKind(QPainter& painter, std::span<MCAnnotation* const> records, int32_t kind,
    const MCAnnotationCanvas& canvas, const MCAnnotationRules& rules);
// A whole list in the rules' order, as DrawAnnotationsOfKind draws each
// record, leaving out the kinds whose shown class the canvas hides.
void DrawAnnotationList(QPainter& painter, std::span<MCAnnotation* const> records,
    const MCAnnotationCanvas& canvas, const MCAnnotationRules& rules);
