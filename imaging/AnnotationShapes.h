#pragma once

// The kinds of annotation records and the shape of each: how many points a
// record of the kind takes, how its label is made and placed, what its offset
// moves, how it is hit and how a dragged point follows the mouse. The records
// (MCAnnotation), their lists, the tools placing and moving them and the
// painters read a kind's row here rather than naming the kind; what the
// study view and the outputs add to a kind (its tool, its shown class) is its
// row in paint/AnnotationKinds.h, which extends this one.

#include "platform/PlatformTypes.h"

#include <QString>

#include <cstdint>
#include <span>

enum MCAnnotationKind : int32_t {
    kAnnotationText = 1,
    kAnnotationArrow = 2,
    kAnnotationDistance = 3,
    kAnnotationAngle = 4,
};

// What a record's label shows.
enum class MCAnnotationLabel {
    kNone,
    // The text the user typed, in the annotation face.
    kUserText,
    // A length in millimetres, in the measurement face: the drawing composes
    // it from the points and the pixel spacing of the picture's image; the
    // record stores its pixel length, whose extent sizes the label.
    kLength,
    // Degrees at the first point, in the measurement face: the record
    // composes them whenever its points change, measured with the pixel
    // spacing it keeps.
    kDegrees,
};

// Where a record's label stands.
enum class MCLabelPlace {
    kNone,
    // Turned along the line between the first two points, never upside down;
    // the offset displaces the points and the label with them.
    kAlongLine,
    // An upright box (the text box) at the offset, placed with the record.
    kBoxAtOffset,
    // An upright box at the offset that placing puts beside the first point,
    // away from the arms to the others; the points stay where they are.
    kBoxBesideFirstPoint,
};

// What of a record a point hits besides its points: a band along the first
// two points, or the label's box.
enum class MCShapeHit { kBandAlongPoints, kLabelBox };

// How a dragged point follows the mouse: by the mouse's displacement since the
// drag began, kept in the image along the line from the point before it (the
// other end of a two-point record), or straight to the image pixel under the
// cursor.
enum class MCPointDrag { kByDisplacement, kToCursor };

struct MCAnnotationShape {
    // The line width a record of the kind starts with when the user options'
    // measurement line width is taken.
    static constexpr int32_t kMeasurementLineWidth = -1;
    // A band as wide as 1.2 times the label's height.
    static constexpr int32_t kBandFromLabelHeight = 0;

    MCAnnotationKind kind = MCAnnotationKind(0);
    // The points a record takes: exactly this many.
    int32_t nPoints = 0;
    MCAnnotationLabel label = MCAnnotationLabel::kNone;
    MCLabelPlace labelPlace = MCLabelPlace::kNone;
    // Whether the offset displaces the points (else only the label's box
    // stands at it).
    bool bOffsetMovesPoints = false;
    MCShapeHit hit = MCShapeHit::kLabelBox;
    // The width of the hit band in image pixels, or kBandFromLabelHeight.
    int32_t nBandWidth = kBandFromLabelHeight;
    // The line width of a new record, or kMeasurementLineWidth.
    int32_t nLineWidth = 0;
    MCPointDrag pointDrag = MCPointDrag::kToCursor;
    // A record whose points do not all differ is not added when placed.
    bool bDroppedWithoutExtent = false;
    // The user options' colour key of the kind: the colour new records start
    // with and the view keeps as the kind's current colour.
    const char* pszColorKey = "DAnnoColor";

    constexpr bool HasLabelBox() const
    {
        return labelPlace == MCLabelPlace::kBoxAtOffset || labelPlace == MCLabelPlace::kBoxBesideFirstPoint;
    }
    // Whether the label is a measurement (and takes the measurement face).
    constexpr bool IsMeasurement() const
    {
        return label == MCAnnotationLabel::kLength || label == MCAnnotationLabel::kDegrees;
    }
    // Whether the record composes its label from its points and its pixel
    // spacing (else it is typed, or composed where it is drawn).
    constexpr bool ComposesLabel() const { return label == MCAnnotationLabel::kDegrees; }
    // Whether records of the kind are placed point by point (else as a text).
    constexpr bool IsPlacedByPoints() const { return nPoints > 0; }
    // Whether a record with count points has all the points of its kind.
    constexpr bool HasAllPoints(int32_t count) const { return count == nPoints; }

    friend constexpr bool operator==(const MCAnnotationShape&, const MCAnnotationShape&) = default;
};

inline constexpr MCAnnotationShape kTextShape{
    .kind = kAnnotationText,
    .label = MCAnnotationLabel::kUserText,
    .labelPlace = MCLabelPlace::kBoxAtOffset,
    .hit = MCShapeHit::kLabelBox,
    .pszColorKey = "DAnnoColor",
};
inline constexpr MCAnnotationShape kArrowShape{
    .kind = kAnnotationArrow,
    .nPoints = 2,
    .bOffsetMovesPoints = true,
    .hit = MCShapeHit::kBandAlongPoints,
    .nBandWidth = 20,
    .nLineWidth = 3,
    .pointDrag = MCPointDrag::kByDisplacement,
    .pszColorKey = "DAnnoColor",
};
inline constexpr MCAnnotationShape kDistanceShape{
    .kind = kAnnotationDistance,
    .nPoints = 2,
    .label = MCAnnotationLabel::kLength,
    .labelPlace = MCLabelPlace::kAlongLine,
    .bOffsetMovesPoints = true,
    .hit = MCShapeHit::kBandAlongPoints,
    .nBandWidth = MCAnnotationShape::kBandFromLabelHeight,
    .nLineWidth = MCAnnotationShape::kMeasurementLineWidth,
    .pointDrag = MCPointDrag::kByDisplacement,
    .bDroppedWithoutExtent = true,
    .pszColorKey = "DDistColor",
};
inline constexpr MCAnnotationShape kAngleShape{
    .kind = kAnnotationAngle,
    .nPoints = 3,
    .label = MCAnnotationLabel::kDegrees,
    .labelPlace = MCLabelPlace::kBoxBesideFirstPoint,
    .hit = MCShapeHit::kLabelBox,
    .nLineWidth = MCAnnotationShape::kMeasurementLineWidth,
    .pointDrag = MCPointDrag::kToCursor,
    .pszColorKey = "DAngleColor",
};

// One row per kind.
inline constexpr MCAnnotationShape kAnnotationShapes[]
    = {kTextShape, kArrowShape, kDistanceShape, kAngleShape};

// What a record of a kind no row names is taken as (a text's font and colour,
// hit and moved by its box) without being placed, mirrored or drawn.
inline constexpr MCAnnotationShape kUnknownShape{
    .label = MCAnnotationLabel::kUserText,
    .hit = MCShapeHit::kLabelBox,
    .pszColorKey = "DAnnoColor",
};

// The row of the kind, or kUnknownShape (a record may carry any value).
constexpr const MCAnnotationShape& AnnotationShapeOf(int32_t kind)
{
    for (const MCAnnotationShape& shape : kAnnotationShapes)
        if (int32_t(shape.kind) == kind)
            return shape;
    return kUnknownShape;
}

// The text a record stores for a label its drawing composes from the points
// (a length: the pixel length rounded half up, with two decimals); null for
// other labels.
QString PixelLabelText(const MCAnnotationShape& shape, std::span<const MPoint> points);
// The label a record composes from its points and pixel spacing (an angle's
// degrees with two decimals and the degree sign); null for other labels.
QString ComposedLabelText(
    const MCAnnotationShape& shape, std::span<const MPoint> points, double rowSpacing, double columnSpacing);
