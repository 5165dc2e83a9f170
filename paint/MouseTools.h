#pragma once

// The ids of the study view's mouse tools and of the zoom tool's modes. The
// painters draw a selected annotation's handles, and the lines in their
// editing form, only while the tool that edits them is chosen.

#include <cstdint>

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
