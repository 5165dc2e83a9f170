#pragma once

// What the study view shows besides the document and how it places new
// annotations: which classes of drawn objects are shown, the zoom policy of
// newly shown images, and the current text styles of annotations and
// measurements. The view owns one; the main frame's View and tool commands
// read and change it, and the view repaints (or rebuilds the frame bitmaps,
// for the overlays) on its change signals.

#include "paint/ShownLayers.h"
#include "platform/PlatformTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class MCAnnotation;
class MCUserOptions;

// Initial zoom of newly shown images.
enum ZoomPolicy : int32_t {
    kZoomPolicyNone = 0,
    kZoomPolicyFitAlways = 1,
    kZoomPolicyEnlargeToFit = 2, // fit only when the fit zoom is above 1
    kZoomPolicyShrinkToFit = 3,
};

// The styles new text annotations and measurements get.
struct MCTextStyles {
    // Text annotations.
    QString m_strAnnotationFontFace;
    int32_t m_nAnnotationFontHeight = 0;
    int32_t m_bAnnotationFontBold = 0;
    int32_t m_bAnnotationFontItalic = 0;
    int32_t m_bAnnotationFontUnderline = 0;

    // Measurement labels.
    QString m_strMeasurementFontFace;
    int32_t m_nMeasurementFontHeight = 0;
    int32_t m_bMeasurementFontBold = 0;
    int32_t m_bMeasurementFontItalic = 0;
    int32_t m_bMeasurementFontUnderline = 0;

    // The colour of new records of the kind (COLORREF): one for each colour
    // of the user options, so texts and arrows share one; 0 until set.
    MColorRef Color(int32_t kind) const;
    void SetColor(int32_t kind, MColorRef color);

    bool operator==(const MCTextStyles&) const = default;

private:
    // By the options' colour key of the kinds (AnnotationColorKey).
    std::map<std::string, MColorRef, std::less<>> m_crColors;
};

class MCViewState : public QObject {
    Q_OBJECT
public:
    // Everything shown, the fit-always policy, empty styles.
    explicit MCViewState(QObject* parent = nullptr);

    const MCShownLayers& Shown() const { return m_shown; }
    bool IsShown(MShownLayer layer) const { return m_shown.IsShown(layer); }
    // Emits ShownChanged when the flag changes.
    void SetShown(MShownLayer layer, bool bShown);

    ZoomPolicy GetZoomPolicy() const { return m_nZoomPolicy; }
    void SetZoomPolicy(ZoomPolicy policy);

    const MCTextStyles& Styles() const { return m_styles; }
    // Replaces the styles at once (tests).
    void SetStyles(const MCTextStyles& styles) { m_styles = styles; }
    // Copies the two text styles of the options into the current styles: face,
    // height, colours, bold (weight above 400), italic and underline;
    // strike-out and character set are not copied.
    void CopyFontSettings(const MCUserOptions& options);
    // The style of a selected record becomes the current text style (a text:
    // its font and colour; an arrow: its colour) or measurement style (a
    // measurement: its font and its kind's colour).
    void TakeOverStyle(const MCAnnotation& annotation);

signals:
    void ShownChanged(MShownLayer layer);

private:
    MCShownLayers m_shown;
    ZoomPolicy m_nZoomPolicy = kZoomPolicyFitAlways;
    MCTextStyles m_styles;
};
