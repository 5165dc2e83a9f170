#pragma once

// The 3D window of the study view's pane, as the view sees it. The view does
// not draw OpenGL itself: the application gives it a factory (see
// CHalvoraView::m_create3DPane) that makes the real window; without one the
// pane has no 3D window.

#include "platform/PlatformTypes.h"

#include <QImage>

#include <functional>
#include <memory>

class QWidget;

class MC3DPane {
public:
    virtual ~MC3DPane() = default;

    virtual QWidget* GetWidget() = 0;
    // 0..1 from the pane's slider.
    virtual void SetThreshold(float value) = 0;
    // The threshold the slider starts at.
    virtual float GetIsoValue() const = 0;
    // The volume the window shows (not owned).
    virtual const float* GetVolume() const = 0;
    // The current rendering, opaque; null when there is none.
    virtual QImage GrabImage() = 0;
};

// What the view passes to create its 3D window: parent and rectangle, shown or
// hidden, the volume (w x h x d floats) and its axis scales.
struct MC3DPaneRequest {
    QWidget* pParent = nullptr;
    MRect rect;
    bool bVisible = false;
    const float* pVolume = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nDepth = 0;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    float fScaleZ = 1.0f;
};

// Null when the window could not be created.
using MC3DPaneFactory = std::function<std::unique_ptr<MC3DPane>(const MC3DPaneRequest&)>;
