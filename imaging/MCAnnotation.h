#pragma once

// One annotation or measurement on an image (a frame, a panoramic image or a
// paraxial image), in pixel coordinates of that image: a text, an arrow, a
// distance or an angle. Drawing is not done here; the view, export and printing
// read the record.

#include "platform/PlatformTypes.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

class CDicomTag;

enum MCAnnotationKind : int32_t {
    kAnnotationText = 1,
    kAnnotationArrow = 2,
    kAnnotationDistance = 3,
    kAnnotationAngle = 4,
};

// The font block of a record: boldness exists only as the weight.
struct MCAnnotationFont {
    static constexpr int kFaceNameChars = 256; // terminator included

    QString m_strFaceName;
    uint8_t m_bItalic = 0;
    uint8_t m_bUnderline = 0;
    double m_dAngle = 0.0; // baseline angle of a distance or arrow label, degrees
    int32_t m_nWeight = 400; // 400 normal, 800 bold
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

// Last id handed out; the first record gets 1. User-interface thread only.
extern int32_t g_nextAnnotationId;

class MCAnnotation {
public:
    // A new record of the kind with the kind's defaults from the user options
    // and the next unique id.
    explicit MCAnnotation(int32_t kind);
    // Every field, the id included; font block, points and text duplicated; the
    // linked element shared.
    MCAnnotation(const MCAnnotation& other);
    MCAnnotation& operator=(const MCAnnotation&) = delete; // Assign keeps the id
    ~MCAnnotation();

    // Every field of other except the id, which stays this record's.
    void Assign(const MCAnnotation& other);
    // Releases text, font block, points and link; clears every field but the id.
    void Reset();
    // New font block: the face, not italic, not underlined, the angle, weight
    // 400; the font size becomes 10.
    void SetFont(const QString& face, double angle);
    // False for a null string (nothing changes).
    bool SetText(const QString& text);
    // Stores point index (when it exists), then refreshes the label angle and
    // hit band of two-point records or the degrees text of angles (measured
    // with the pixel spacing).
    void SetPoint(int index, MPoint p);
    // Font size by the automatic size rule of the user options.
    void UpdateAutoFontSize();
    // Moves the record by (dx, dy) when it stays inside its image.
    bool MoveBy(int dx, int dy);
    // Turns the record upside down with its image: every row y becomes
    // floor(dRowSum - y + 0.5), so mirroring twice with the same sum puts it
    // back. Points keep their order (an arrow's or distance's offset is
    // taken into them); a text box or an angle's label is mirrored as a box,
    // its top where its bottom was.
    void MirrorRows(double dRowSum);
    bool HitTest(MPoint p) const;
    // Size of the text in the record's font; 0 x 0 for arrows and without text.
    MSize GetTextExtent() const;

    // The record's font for drawing and measuring: the face (substituted by the
    // font system when missing), pixel size = font size (at least 1), weight,
    // italic and underline. The label angle is left to the caller.
    QFont GetQFont() const;
    // Point i, or (0, 0) when the record has no such point.
    MPoint GetPoint(int index) const;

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
