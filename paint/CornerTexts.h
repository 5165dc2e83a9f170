#pragma once

// Corner texts: the patient, study, frame and acquisition data of a DICOM data
// set written around the corners and edges of an image rectangle, in yellow,
// with a text size that follows the image's width and zoom. Composing (which
// texts), placing (where, given a way to measure text) and painting are
// separate so that the view, the series preview and the image export share
// them and tests check each step.

#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CDicomHeader;
class QPainter;

// One acquisition detail line: prefix, the value of a tag ((0000,0000) for a
// literal line, which shows the suffix alone), suffix.
struct MCCornerDetail {
    QString m_strPrefix;
    uint16_t m_nGroup = 0;
    uint16_t m_nElement = 0;
    QString m_strSuffix;
};

inline constexpr int kCornerDetailCount = 13;
using MCCornerDetails = std::array<MCCornerDetail, kCornerDetailCount>;

// Records 0..3: institution, referring physician, manufacturer, model; 4..9 by
// the modality key (the Modality's display text + "Details": "CTDetails" or
// "MRDetails"); the others stay empty.
void GetCornerDetailTags(const CDicomHeader* pFile, MCCornerDetails& details);

// The text size in pixels for an image rectangle width pixels wide at zoom:
// F = width / zoom / 40 (at most 96) is placed between two neighbouring steps of
// kCornerTextSteps, the upper one times zoom rounded (6 when F is below 1).
// 0 when the size is below 2 (no texts) or the zoom is not positive.
int CornerTextPixelSize(int width, double zoom);

// What the corner texts of a data set say.
struct MCCornerTexts {
    bool m_bDraw = false; // false for no data set and for ultrasound
    bool m_bHasLabels = false; // edge labels from the image orientation
    QString m_labels[4]; // left, right, top, bottom edge
    QString m_strPatient; // name, sex, birth date joined by ", "
    QString m_strStudy; // study ID, study date joined by ", "
    bool m_bHasFrameLine = false; // false for frameIndex -1
    QString m_strFrameLine; // "Fr: ..., WL: %d, WW: %d"
    std::array<QString, kCornerDetailCount> m_details;
};

// frameIndex is the 0-based display position, or -1 for no frame line (and no
// detail lines).
MCCornerTexts ComposeCornerTexts(
    const CDicomHeader* pFile, int frameIndex, int windowCentre, int windowWidth);

// One text to draw: its top-left corner (whole pixels) and its text.
struct MCPlacedText {
    QString m_strText;
    int m_nX = 0;
    int m_nY = 0;
    friend bool operator==(const MCPlacedText&, const MCPlacedText&) = default;
};

using MCTextMeasure = std::function<QSizeF(const QString&)>;

// Where the texts go in the rectangle (x, y, width, height): edge labels
// centred on their edges; patient and study lines top-left; the frame line
// below them; details 7..3 stacked upward at the bottom left, 12..8 at the
// bottom right (right-aligned), 0..2 downward at the top right (right-aligned).
// Empty lines are not placed.
std::vector<MCPlacedText> PlaceCornerTexts(
    const MCCornerTexts& texts, int x, int y, int width, int height, const MCTextMeasure& measure);

// Composes, places and paints the corner texts of the data set into the
// rectangle with the painter (pixel coordinates of its device).
void DrawCornerTexts(QPainter& painter, int frameIndex, const CDicomHeader* pFile, int windowCentre,
    int windowWidth, int x, int y, int width, int height, double zoom);
