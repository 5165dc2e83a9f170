/*
 * Implements an annotation whose behaviour comes from its shape entry: point count, font, line
 * width, hit testing and label placement. All copying goes through MCAnnotationRecord. Record
 * captures the whole value, Restore rebuilds it, and the copy constructor, CopyFieldsFrom and
 * Assign build on that pair. Points live in an owned array sized by m_nPoints; SetPoint and
 * MirrorRows call RefreshPointDependents to recompute the label angle, hit band or composed text.
 * The offset m_ptOffset shifts the label or the points, and MoveBy changes it only when the result
 * stays inside m_rcImage.
 */
#include "imaging/MCAnnotation.h"

#include "imaging/AnnotationGeometry.h"
#include "platform/MCUserOptions.h"

#include <QFontMetrics>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kEndPointTolerance = 3;

bool IsNear(MPoint p, MPoint q)
{
    // The differences are taken in 64 bits, so coordinates near the int32 limits cannot overflow.
    // A point within 3 in both x and y counts, a 7 x 7 square around q.
    return std::abs(int64_t(p.x) - q.x) <= kEndPointTolerance
        && std::abs(int64_t(p.y) - q.y) <= kEndPointTolerance;
}

MPoint Offset(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

} // namespace

const char* AnnotationColorKey(int32_t kind)
{
    return AnnotationShapeOf(kind).pszColorKey;
}

MColorRef MCAnnotationDefaults::ColorOf(int32_t kind) const
{
    const auto it = colors.find(std::string_view(AnnotationColorKey(kind)));
    // A kind whose colour key is not in the map gets colour 0.
    return it != colors.end() ? it->second : 0;
}

MCAnnotationDefaults MCAnnotationDefaults::FromOptions(const MCUserOptions& options)
{
    MCAnnotationDefaults d;
    d.strAnnotationFace = options.m_annotationFont.m_strFaceName;
    d.strMeasurementFace = options.m_measurementFont.m_strFaceName;
    d.nMeasurementLineWidth = options.m_nLineWidth;
    for (const MCAnnotationShape& shape : kAnnotationShapes)
        d.colors[shape.pszColorKey] = options.GetAnnotationColor(shape.pszColorKey);
    d.fontSizes = {options.m_nFontSizeType, options.m_nFontSizeFactor, options.m_annotationFont.m_nHeight};
    return d;
}

const MCAnnotationDefaults& MCAnnotationDefaults::OptionDefaults()
{
    // Built once, on the first call, from options holding only their defaults; later calls return
    // the same object.
    static const MCAnnotationDefaults defaults
        = FromOptions(MCUserOptions(MCUserOptions::Init::DefaultsOnly));
    return defaults;
}

MCAnnotation::MCAnnotation(int32_t kind, int32_t id, const MCAnnotationDefaults& defaults)
    : m_nKind(kind)
    , m_nId(id)
{
    const MCAnnotationShape& shape = Shape();
    m_nPoints = shape.nPoints;
    // Measurement shapes take the measurement face and other labelled shapes the annotation face.
    // Unlabelled shapes get no font, so m_pFont stays null and font calls do nothing.
    if (shape.IsMeasurement())
        SetFont(defaults.strMeasurementFace, 0.0);
    else if (shape.label != MCAnnotationLabel::kNone)
        SetFont(defaults.strAnnotationFace, 0.0);
    // The shape's sentinel width means the user's measurement line width.
    m_nLineWidth = shape.nLineWidth == MCAnnotationShape::kMeasurementLineWidth
        ? defaults.nMeasurementLineWidth
        : shape.nLineWidth;
    m_color = AnnotationColorFromColorRef(defaults.ColorOf(kind));
    // A shape with no points leaves the array null.
    if (m_nPoints > 0)
        m_pPoints = std::make_unique<MPoint[]>(m_nPoints);
}

// Copying through the record copies the id too, unlike CopyFieldsFrom.
MCAnnotation::MCAnnotation(const MCAnnotation& other)
    : MCAnnotation(other.Record())
{
}

MCAnnotation::~MCAnnotation() = default;

MCAnnotation::MCAnnotation(const MCAnnotationRecord& record)
{
    // If Restore refuses the record (more than INT32_MAX points), the annotation stays as
    // constructed.
    Restore(record);
}

MCAnnotationRecord MCAnnotation::Record() const
{
    MCAnnotationRecord r;
    r.nKind = m_nKind;
    r.nId = m_nId;
    r.pLinkedElement = m_pLinkedElement;
    r.bLinked = m_bLinked != 0;
    r.rcImage = m_rcImage;
    r.rcText = m_rcText;
    std::copy(std::begin(m_ptQuad), std::end(m_ptQuad), r.hitBand.begin());
    r.ptOffset = m_ptOffset;
    r.bSelected = m_bSelected != 0;
    r.nFontSize = m_nFontSize;
    r.color = m_color;
    if (m_pFont)
        r.font = *m_pFont;
    const std::span<const MPoint> points = GetPoints();
    r.points.assign(points.begin(), points.end());
    r.strText = m_strText;
    r.nLineWidth = m_nLineWidth;
    r.dRowSpacing = m_dRowSpacing;
    r.dColumnSpacing = m_dColumnSpacing;
    return r;
}

bool MCAnnotation::Restore(const MCAnnotationRecord& r)
{
    // The point count must fit m_nPoints, an int32_t.
    if (r.points.size() > size_t(INT32_MAX))
        return false;
    // The copies are made before any member changes, so an allocation that throws leaves the
    // annotation as it was.
    std::unique_ptr<MPoint[]> points;
    if (!r.points.empty()) {
        points = std::make_unique<MPoint[]>(r.points.size());
        std::copy(r.points.begin(), r.points.end(), points.get());
    }
    std::unique_ptr<MCAnnotationFont> font = r.font ? std::make_unique<MCAnnotationFont>(*r.font) : nullptr;
    m_nKind = r.nKind;
    m_nId = r.nId;
    m_pLinkedElement = r.pLinkedElement;
    m_bLinked = r.bLinked ? 1 : 0;
    m_rcImage = r.rcImage;
    m_rcText = r.rcText;
    std::copy(r.hitBand.begin(), r.hitBand.end(), m_ptQuad);
    m_ptOffset = r.ptOffset;
    m_bSelected = r.bSelected ? 1 : 0;
    m_nFontSize = r.nFontSize;
    m_color = r.color;
    m_pFont = std::move(font);
    m_pPoints = std::move(points);
    // The count follows the record, which may differ from the shape's point count.
    m_nPoints = static_cast<int32_t>(r.points.size());
    m_strText = r.strText;
    m_nLineWidth = r.nLineWidth;
    m_dRowSpacing = r.dRowSpacing;
    m_dColumnSpacing = r.dColumnSpacing;
    return true;
}

void MCAnnotation::CopyFieldsFrom(const MCAnnotation& other)
{
    // Through the whole value, so that a field the record gains is copied
    // (and stored by whatever keeps records) without a list to keep in step.
    const int32_t id = m_nId;
    Restore(other.Record());
    // The annotation keeps its own id, not the source's.
    m_nId = id;
}

void MCAnnotation::Assign(const MCAnnotation& other)
{
    if (&other == this)
        return;
    // Assign clears and then copies, keeping this annotation's id; copying onto itself is skipped.
    Reset();
    CopyFieldsFrom(other);
}

void MCAnnotation::Reset()
{
    const int32_t id = m_nId;
    m_nKind = 0;
    m_pLinkedElement.reset();
    m_bLinked = 0;
    m_rcImage = {};
    m_rcText = {};
    std::fill(std::begin(m_ptQuad), std::end(m_ptQuad), MPoint{});
    m_ptOffset = {};
    m_bSelected = 0;
    m_nFontSize = 0;
    m_color = 0;
    m_pFont.reset();
    m_pPoints.reset();
    m_nPoints = 0;
    m_strText = QString();
    m_nLineWidth = 0;
    // The spacings go back to 1.0, not 0.
    m_dRowSpacing = m_dColumnSpacing = 1.0;
    m_nId = id;
}

void MCAnnotation::SetFont(const QString& face, double angle)
{
    auto font = std::make_unique<MCAnnotationFont>();
    // The face name is cut to kFaceNameChars - 1 characters.
    font->SetFaceName(face.left(MCAnnotationFont::kFaceNameChars - 1));
    font->SetAngle(angle);
    m_pFont = std::move(font);
    // Each SetFont also resets the size to 10.
    m_nFontSize = 10;
}

bool MCAnnotation::SetText(const QString& text)
{
    // A null string is refused; an empty one is accepted.
    if (text.isNull())
        return false;
    m_strText = text;
    return true;
}

void MCAnnotation::SetPoint(int index, MPoint p)
{
    // An index out of range changes no point, but the dependents are still refreshed.
    if (index >= 0 && index < m_nPoints && m_pPoints)
        m_pPoints[index] = p;
    RefreshPointDependents();
}

void MCAnnotation::RefreshPointDependents()
{
    const MCAnnotationShape& shape = Shape();
    // Until the shape has all its points, nothing is recomputed.
    if (!shape.HasAllPoints(m_nPoints))
        return;
    if (shape.labelPlace == MCLabelPlace::kAlongLine && m_pFont) {
        const MPoint p0 = GetPoint(0);
        const MPoint p1 = GetPoint(1);
        double angle = GetSegmentAngle(p0, p1);
        // A segment pointing left is measured the other way round, so the angle stays within
        // -90..90.
        if (angle > 90.0 || angle < -90.0)
            angle = GetSegmentAngle(p1, p0); // labels never read upside down
        m_pFont->SetAngle(angle);
        if (shape.hit == MCShapeHit::kBandAlongPoints)
            BuildSegmentQuad(p0, p1, HitBandWidth(GetTextExtent().cy), m_ptQuad);
    } else if (shape.ComposesLabel()) {
        m_strText = ComposedLabelText(shape, GetPoints(), m_dRowSpacing, m_dColumnSpacing);
        const MSize extent = GetTextExtent();
        m_rcText = {0, 0, extent.cx, extent.cy};
    }
}

void MCAnnotation::UpdateAutoFontSize(const MCAnnotationFontSizes& rule)
{
    if (rule.nType == 0 || rule.nFactor == 0) {
        m_nFontSize = rule.nFixedSize;
        return;
    }
    // For example, with factor 8 and an image 512 wide, x is 64. The size becomes the upper end of
    // the first pair of table sizes enclosing x, so a value on a boundary takes the larger size. x
    // is capped at 96.
    const double x = std::min(double(m_rcImage.right) / rule.nFactor, 96.0);
    constexpr int kCount = static_cast<int>(std::size(kAnnotationFontSizes));
    for (int i = 0; i + 1 < kCount; ++i) {
        if (kAnnotationFontSizes[i] <= x && x <= kAnnotationFontSizes[i + 1]) {
            m_nFontSize = kAnnotationFontSizes[i + 1];
            return;
        }
    }
    // Below the first size: the size stays as it is.
}

bool MCAnnotation::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return false;
    // The image rectangle's right and bottom are the limits; coordinates must lie in 0..width-1
    // and 0..height-1.
    const int64_t width = m_rcImage.right;
    const int64_t height = m_rcImage.bottom;
    // It is all or nothing: if any point, or any edge of the label box, would leave the image, the
    // offset does not change.
    if (Shape().bOffsetMovesPoints) {
        for (int i = 0; i < m_nPoints; ++i) {
            const int64_t x = int64_t(m_pPoints[i].x) + m_ptOffset.x + dx;
            const int64_t y = int64_t(m_pPoints[i].y) + m_ptOffset.y + dy;
            if (x < 0 || x >= width || y < 0 || y >= height)
                return false;
        }
    } else {
        const int64_t left = int64_t(m_rcText.left) + m_ptOffset.x + dx;
        const int64_t right = int64_t(m_rcText.right) + m_ptOffset.x + dx;
        const int64_t top = int64_t(m_rcText.top) + m_ptOffset.y + dy;
        const int64_t bottom = int64_t(m_rcText.bottom) + m_ptOffset.y + dy;
        if (left < 0 || right >= width || top < 0 || bottom >= height)
            return false;
    }
    m_ptOffset.x += dx;
    m_ptOffset.y += dy;
    return true;
}

void MCAnnotation::MirrorRows(double dRowSum)
{
    auto mirror = [dRowSum](int64_t y) {
        // Row y becomes dRowSum - y, rounded half up and clamped to int32: with dRowSum 511, row
        // 100 becomes 411.
        const double v = std::floor(dRowSum - double(y) + 0.5);
        return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    const MCAnnotationShape& shape = Shape();
    if (shape.IsPlacedByPoints()) {
        const bool bOffsetMovesPoints = shape.bOffsetMovesPoints;
        // An offset that moves the points is folded into them before mirroring and then cleared,
        // so the points hold the mirrored rows.
        const int64_t dy = bOffsetMovesPoints ? m_ptOffset.y : 0;
        for (int i = 0; i < m_nPoints && m_pPoints; ++i)
            m_pPoints[i].y = mirror(m_pPoints[i].y + dy);
        if (bOffsetMovesPoints)
            m_ptOffset.y = 0;
    }
    if (shape.HasLabelBox())
        m_ptOffset.y = mirror(int64_t(m_ptOffset.y) + m_rcText.bottom) - m_rcText.top;
    RefreshPointDependents();
}

bool MCAnnotation::HitTest(MPoint p) const
{
    const MCAnnotationShape& shape = Shape();
    // The points are drawn where the offset moves them, or where they are
    // when only the label stands at the offset.
    const MPoint pointOffset = shape.bOffsetMovesPoints ? m_ptOffset : MPoint{};
    // The count comes from the shape; GetPoint gives (0, 0) past the stored points.
    for (int i = 0; i < ShapePointCount(); ++i) {
        if (IsNear(p, Offset(GetPoint(i), pointOffset)))
            return true;
    }
    if (shape.hit == MCShapeHit::kBandAlongPoints) {
        MPoint quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = Offset(m_ptQuad[i], m_ptOffset);
        return IsPointInQuad(p, quad);
    }
    const int64_t left = int64_t(m_rcText.left) + m_ptOffset.x;
    const int64_t right = int64_t(m_rcText.right) + m_ptOffset.x;
    const int64_t top = int64_t(m_rcText.top) + m_ptOffset.y;
    const int64_t bottom = int64_t(m_rcText.bottom) + m_ptOffset.y;
    // Edges count as inside.
    return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
}

QFont MCAnnotation::GetQFont() const
{
    QFont font;
    if (m_pFont) {
        font.setFamily(m_pFont->GetFaceName());
        // Qt's weight range is 1..1000.
        font.setWeight(static_cast<QFont::Weight>(std::clamp(m_pFont->GetWeight(), 1, 1000)));
        font.setItalic(m_pFont->IsItalic());
        font.setUnderline(m_pFont->IsUnderline());
    }
    // A size that was never chosen (0, e.g. an automatic size on a tiny image)
    // measures as 1 pixel rather than as the font system's default size.
    font.setPixelSize(std::max(1, m_nFontSize));
    return font;
}

MSize MCAnnotation::GetTextExtent() const
{
    // No label or no text measures 0 x 0.
    if (Shape().label == MCAnnotationLabel::kNone || m_strText.isEmpty())
        return {};
    const QFontMetrics metrics(GetQFont());
    return {metrics.horizontalAdvance(m_strText), metrics.height()};
}

MPoint MCAnnotation::GetPoint(int index) const
{
    if (index < 0 || index >= m_nPoints || !m_pPoints)
        return {};
    return m_pPoints[index];
}

void MCAnnotation::BuildHitBand(int width)
{
    // The band runs along the first two points; missing points read as (0, 0).
    BuildSegmentQuad(GetPoint(0), GetPoint(1), width, m_ptQuad);
}

int MCAnnotation::HitBandWidth(int labelHeight) const
{
    const int32_t width = Shape().nBandWidth;
    // The width is the label height times 1.2, truncated: a height of 15 gives 18 and a height of
    // 14 gives 16.
    return width != MCAnnotationShape::kBandFromLabelHeight ? width : static_cast<int>(labelHeight * 1.2);
}

int MCAnnotation::ShapePointCount() const
{
    return Shape().nPoints;
}

void MCAnnotation::SetFontStyle(int32_t weight, bool italic, bool underline)
{
    if (m_pFont)
        m_pFont->SetStyle(weight, italic, underline);
}

void MCAnnotation::SetFontFace(const QString& face)
{
    if (m_pFont)
        m_pFont->SetFaceName(face);
}
