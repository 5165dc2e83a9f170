#pragma once

// The ids of the study view's mouse tools and zoom modes, and the shared view
// state that the application object holds (CHalvoraApp exposes it) and that
// the view, the tool and visibility commands, the export composer and the
// frame-bitmap builder read while they work: five visibility flags, the zoom
// policy, and the last used text styles of annotations and measurements.

#include "platform/PlatformTypes.h"

#include <QString>

#include <cstdint>

class MCUserOptions;

enum MouseTool : int32_t {
    kToolPan = 1,
    kToolWindowLevel = 2,
    kToolMeasureDistance = 3,
    kToolMeasureAngle = 4,
    kToolAnnotationText = 5,
    kToolAnnotationArrow = 6,
    kToolMoveAnnotation = 7,
    kToolEraseAnnotation = 8,
    kToolZoom = 9,
    kToolParaxialLine = 10,
    kToolVerticalLiveParaxial = 11,
    kToolAngularLiveParaxial = 12,
    kToolPanoramicLine = 13,
    kToolEditLines = 14,
    kToolOrthoMpr = 15,
    kToolCount, // one past the last id: the size of a table indexed by tool id
};

// Sub-mode of kToolZoom.
enum ZoomMode : int32_t {
    kZoomInOut = 0,
    kZoomWindow = 1,
    kZoomDynamic = 2,
};

// Initial zoom of newly shown images.
enum ZoomPolicy : int32_t {
    kZoomPolicyNone = 0,
    kZoomPolicyFitAlways = 1,
    kZoomPolicyEnlargeToFit = 2, // fit only when the fit zoom is above 1
    kZoomPolicyShrinkToFit = 3,
};

class MCAppState {
public:
    // Visibility, all on at start.
    bool m_bShowAnnotations = true;
    bool m_bShowTextsAndArrows = true;
    bool m_bShowMeasurements = true;
    bool m_bShowOverlays = true; // DICOM overlay planes painted into frame bitmaps
    bool m_bShowLines = true; // panoramic and paraxial lines

    // The current text-annotation style (filled by CopyFontSettings).
    QString m_strAnnotationFontFace;
    int32_t m_nAnnotationFontHeight = 0;
    MColorRef m_crAnnotationColor = 0;
    int32_t m_bAnnotationFontBold = 0;
    int32_t m_bAnnotationFontItalic = 0;
    int32_t m_bAnnotationFontUnderline = 0;

    // The current measurement-label style.
    QString m_strMeasurementFontFace;
    int32_t m_nMeasurementFontHeight = 0;
    MColorRef m_crDistanceColor = 0;
    MColorRef m_crAngleColor = 0;
    int32_t m_bMeasurementFontBold = 0;
    int32_t m_bMeasurementFontItalic = 0;
    int32_t m_bMeasurementFontUnderline = 0;

    ZoomPolicy m_nZoomPolicy = kZoomPolicyFitAlways;

    // Copies the two text styles of the options into the current styles: face,
    // height, colours, bold (weight above 400), italic and underline; strike-out
    // and character set are not copied.
    void CopyFontSettings(const MCUserOptions& options);
    // The same from g_userOptions (or the defaults while there is none).
    void CopyFontSettings();
};

// The one application state, alive for the whole run.
MCAppState& AppState();
// Back to the start values (tests).
void ResetAppState();

// Copies of the current annotation and measurement face names.
QString GetAnnotationFontFace();
QString GetMeasurementFontFace();
