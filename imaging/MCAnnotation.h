#pragma once

// One annotation or measurement on an image (a frame, a panoramic image or a
// paraxial image), in pixel coordinates of that image: a text, an arrow, a
// distance or an angle. Drawing is not done here; the view, export and printing
// read the record.

#include "imaging/AnnotationShapes.h"
#include "platform/PlatformTypes.h"

#include <QFont>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CDicomTag;
class MCUserOptions;

// The font block of a record: boldness exists only as the weight.
class MCAnnotationFont {
public:
    static constexpr int kFaceNameChars = 256; // terminator included

    const QString& GetFaceName() const { return m_strFaceName; }
    bool IsItalic() const { return m_bItalic != 0; }
    bool IsUnderline() const { return m_bUnderline != 0; }
    // Baseline angle of a distance or arrow label, degrees.
    double GetAngle() const { return m_dAngle; }
    // 400 normal, 800 bold.
    int32_t GetWeight() const { return m_nWeight; }

    void SetFaceName(const QString& face) { m_strFaceName = face; }
    void SetStyle(int32_t weight, bool italic, bool underline)
    {
        m_nWeight = weight;
        m_bItalic = italic ? 1 : 0;
        m_bUnderline = underline ? 1 : 0;
    }
    void SetAngle(double angle) { m_dAngle = angle; }

    friend bool operator==(const MCAnnotationFont&, const MCAnnotationFont&) = default;

private:
    QString m_strFaceName;
    uint8_t m_bItalic = 0;
    uint8_t m_bUnderline = 0;
    double m_dAngle = 0.0;
    int32_t m_nWeight = 400;
};

// The automatic annotation font sizes, ascending.
inline constexpr int kAnnotationFontSizes[]
    = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

// Records store colours as 0x00RRGGBB; the options and the current styles hold
// COLORREF values (0x00BBGGRR).
constexpr uint32_t AnnotationColorFromColorRef(MColorRef c)
{
    return (uint32_t(ColorRefRed(c)) << 16) | (uint32_t(ColorRefGreen(c)) << 8) | ColorRefBlue(c);
}
constexpr MColorRef ColorRefFromAnnotationColor(uint32_t color)
{
    return MakeColorRef(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color));
}

// The profile key of the user options' colour that new records of the kind
// start with, and that the view keeps as the kind's current colour (its
// shape's key; texts, arrows and unknown kinds share "DAnnoColor").
const char* AnnotationColorKey(int32_t kind);

// How a record's automatic font size is chosen: with nType 0 (or no factor)
// every record takes nFixedSize, else the image width divided by nFactor picks
// one of kAnnotationFontSizes.
struct MCAnnotationFontSizes {
    int32_t nType = 0;
    int32_t nFactor = 0;
    int32_t nFixedSize = 14;
};

// What a new record starts with: the face of its font (texts take the
// annotation face, distances and angles the measurement face), the line width
// of measurements, the colour of its kind (COLORREF values) and how its
// automatic font size is chosen. The holder of the records gets them from its
// owner, which takes them from the user options.
struct MCAnnotationDefaults {
    QString strAnnotationFace;
    QString strMeasurementFace;
    int32_t nMeasurementLineWidth = 1;
    // The colour of each colour key of the kinds (COLORREF values); 0 for a
    // key it does not hold.
    std::map<std::string, MColorRef, std::less<>> colors;
    MCAnnotationFontSizes fontSizes;

    // The colour a new record of the kind starts with.
    MColorRef ColorOf(int32_t kind) const;
    // The values of the options (see AnnotationColorKey for the colours).
    static MCAnnotationDefaults FromOptions(const MCUserOptions& options);
    // The values of the options' defaults, for holders whose owner gives none.
    static const MCAnnotationDefaults& OptionDefaults();
};

// The ids of new records: 1, 2, ... Whoever holds the records of one study
// (the document) keeps one, so that a record's copies on other images, which
// take over its id, are the only records that share it.
class MCAnnotationIds {
public:
    int32_t Next() { return ++m_nLast; }

private:
    int32_t m_nLast = 0;
};

// Every field of a record as one plain value (the meanings are those of
// MCAnnotation's accessors): what code that keeps records whole, a file codec
// or a copy, reads with MCAnnotation::Record() and gives back with
// MCAnnotation(record) or Restore(record).
struct MCAnnotationRecord {
    int32_t nKind = 0; // MCAnnotationKind
    int32_t nId = 0;
    std::shared_ptr<const CDicomTag> pLinkedElement;
    bool bLinked = false;
    MRect rcImage;
    MRect rcText;
    std::array<MPoint, 4> hitBand{};
    MPoint ptOffset;
    bool bSelected = false;
    int32_t nFontSize = 0;
    uint32_t color = 0; // 0x00RRGGBB
    std::optional<MCAnnotationFont> font; // none for arrows
    std::vector<MPoint> points;
    QString strText; // null when none
    int32_t nLineWidth = 0;
    double dRowSpacing = 1.0;
    double dColumnSpacing = 1.0;

    friend bool operator==(const MCAnnotationRecord&, const MCAnnotationRecord&) = default;
};

class MCAnnotation {
public:
    // A new record of the kind with the id its holder gives it and the kind's
    // defaults.
    MCAnnotation(int32_t kind, int32_t id, const MCAnnotationDefaults& defaults);
    // Every field, the id included, through the whole value (Record): font
    // block, points and text duplicated; the linked element shared.
    MCAnnotation(const MCAnnotation& other);
    MCAnnotation& operator=(const MCAnnotation&) = delete; // Assign keeps the id
    // A record holding the fields of the value, the id included (Restore).
    explicit MCAnnotation(const MCAnnotationRecord& record);
    ~MCAnnotation();

    // Every field, the id included; the linked element shared.
    MCAnnotationRecord Record() const;
    // Every field from the value, the id included, taken as the setters take
    // them; false (nothing changes) for more points than a record counts.
    bool Restore(const MCAnnotationRecord& record);

    // Every field of other except the id, which stays this record's.
    void Assign(const MCAnnotation& other);
    // Releases text, font block, points and link; clears every field but the id.
    void Reset();
    // New font block: the face, not italic, not underlined, the angle, weight
    // 400; the font size becomes 10.
    void SetFont(const QString& face, double angle);
    // False for a null string (nothing changes).
    bool SetText(const QString& text);
    // Stores point index (when it exists), then refreshes what the shape
    // derives from the points: the label angle and hit band of a label along
    // the line, or the label the record composes (an angle's degrees,
    // measured with the pixel spacing) and its text box.
    void SetPoint(int index, MPoint p);
    // Font size by the automatic size rule.
    void UpdateAutoFontSize(const MCAnnotationFontSizes& rule);
    // Moves the record by (dx, dy) when it stays inside its image.
    bool MoveBy(int dx, int dy);
    // Turns the record upside down with its image: every row y becomes
    // floor(dRowSum - y + 0.5), so mirroring twice with the same sum puts it
    // back. Points keep their order (an offset that displaces them is taken
    // into them); a label box (a text's, an angle's) is mirrored as a box,
    // its top where its bottom was.
    void MirrorRows(double dRowSum);
    bool HitTest(MPoint p) const;
    // Size of the text in the record's font; 0 x 0 for kinds without a label
    // (arrows) and without text.
    MSize GetTextExtent() const;

    // The record's font for drawing and measuring: the face (substituted by the
    // font system when missing), pixel size = font size (at least 1), weight,
    // italic and underline. The label angle is left to the caller.
    QFont GetQFont() const;
    // Point i, or (0, 0) when the record has no such point.
    MPoint GetPoint(int index) const;

    int32_t GetKind() const { return m_nKind; } // MCAnnotationKind
    // The shape of the record's kind.
    const MCAnnotationShape& Shape() const { return AnnotationShapeOf(m_nKind); }
    int32_t GetId() const { return m_nId; }
    // A record that stands for another one (a copy made for another image)
    // takes over its id.
    void SetId(int32_t id) { m_nId = id; }

    // Copy of the DICOM element the text was taken from; shared by copies.
    const std::shared_ptr<const CDicomTag>& GetLinkedElement() const { return m_pLinkedElement; }
    void SetLinkedElement(std::shared_ptr<const CDicomTag> element) { m_pLinkedElement = std::move(element); }
    bool IsLinked() const { return m_bLinked != 0; }
    void SetLinked(bool linked) { m_bLinked = linked ? 1 : 0; }

    // (0, 0, image width, image height).
    MRect GetImageRect() const { return m_rcImage; }
    void SetImageSize(int32_t width, int32_t height) { m_rcImage = {0, 0, width, height}; }
    // Text box relative to the offset.
    MRect GetTextRect() const { return m_rcText; }
    void SetTextRect(MRect rect) { m_rcText = rect; }
    // Hit band of arrows and distances, without the offset.
    std::span<const MPoint, 4> GetHitBand() const { return std::span<const MPoint, 4>(m_ptQuad); }
    // Rebuilds the hit band around the first two points, width pixels wide.
    void BuildHitBand(int width);
    // The width of the shape's hit band for a label labelHeight pixels high.
    int HitBandWidth(int labelHeight) const;
    // Text/label position, or displacement of arrows and distances.
    MPoint GetOffset() const { return m_ptOffset; }
    void SetOffset(MPoint offset) { m_ptOffset = offset; }

    bool IsSelected() const { return m_bSelected != 0; }
    void SetSelected(bool selected) { m_bSelected = selected ? 1 : 0; }

    // Character height in image pixels; 0: not chosen yet.
    int32_t GetFontSize() const { return m_nFontSize; }
    void SetFontSize(int32_t size) { m_nFontSize = size; }
    // 0x00RRGGBB.
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }
    // Set when the record is made: the kind's width, the user options' for
    // measurements (MCAnnotationDefaults).
    int32_t GetLineWidth() const { return m_nLineWidth; }

    // The font block; null for arrows (and records without one).
    const MCAnnotationFont* GetFont() const { return m_pFont.get(); }
    // Weight, italic and underline of the font block; nothing without one.
    void SetFontStyle(int32_t weight, bool italic, bool underline);
    // The face of the font block as it is given; nothing without one.
    void SetFontFace(const QString& face);

    int32_t GetPointCount() const { return m_nPoints; }
    // The points of the record's shape: as many as its kind takes (GetPoint
    // reads a missing one as (0, 0)).
    int ShapePointCount() const;
    std::span<const MPoint> GetPoints() const
    {
        return m_pPoints ? std::span<const MPoint>(m_pPoints.get(), size_t(m_nPoints))
                         : std::span<const MPoint>();
    }
    // Null when none; distances: length label, angles: degrees.
    const QString& GetText() const { return m_strText; }

    // The size of the image's pixels in millimetres, rows then columns (DICOM
    // Pixel Spacing order), in which an angle's degrees are measured; 1 x 1
    // measures in pixels.
    double GetRowSpacing() const { return m_dRowSpacing; }
    double GetColumnSpacing() const { return m_dColumnSpacing; }
    void SetPixelSpacing(double rowSpacing, double columnSpacing)
    {
        m_dRowSpacing = rowSpacing;
        m_dColumnSpacing = columnSpacing;
    }

private:
    int32_t m_nKind = 0; // MCAnnotationKind
    // Copy of the DICOM element the text was taken from; shared by copies.
    std::shared_ptr<const CDicomTag> m_pLinkedElement;
    uint8_t m_bLinked = 0;
    MRect m_rcImage; // (0, 0, image width, image height)
    MRect m_rcText; // text box relative to m_ptOffset
    MPoint m_ptQuad[4]{}; // hit band of arrows and distances, without the offset
    MPoint m_ptOffset; // text/label position, or displacement of arrows and distances
    uint8_t m_bSelected = 0;
    int32_t m_nFontSize = 0; // character height in image pixels; 0: not chosen yet
    uint32_t m_color = 0; // 0x00RRGGBB
    std::unique_ptr<MCAnnotationFont> m_pFont;
    std::unique_ptr<MPoint[]> m_pPoints;
    int32_t m_nPoints = 0;
    QString m_strText; // null when none; distances: length label, angles: degrees
    int32_t m_nLineWidth = 0;
    int32_t m_nId = 0;
    // The size of the image's pixels in millimetres, rows then columns (DICOM
    // Pixel Spacing order), in which an angle's degrees are measured; 1 x 1
    // measures in pixels.
    double m_dRowSpacing = 1.0;
    double m_dColumnSpacing = 1.0;

private:
    void CopyFieldsFrom(const MCAnnotation& other);
    void RefreshPointDependents();
};
