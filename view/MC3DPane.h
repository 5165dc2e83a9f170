#pragma once

// The 3D window of the study view's pane, as the view sees it. The view does
// not draw OpenGL itself: the application gives it a factory (see
// MCView3DCell::Set3DPaneFactory) that makes the real window; without one the
// pane has no 3D window.

#include "platform/PlatformTypes.h"
#include "study/MCVolumeSource.h"

#include <QImage>
#include <QString>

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
    // The volume the window shows; the window made before its volume gets
    // it here (the scales of the request stay).
    virtual const MCVolumeSource* GetVolume() const = 0;
    virtual void SetVolume(std::shared_ptr<const MCVolumeSource> pVolume) = 0;
    // 0..100: how far the window is with its texture and first surface.
    virtual int GetPreparedPercent() const = 0;
    // What the window works at before its first frame, in the order they end
    // (the texture and the surface are made side by side).
    enum class Step { kTexture, kSurface, kDrawing };
    virtual Step GetStep() const { return Step::kDrawing; }
    // Whether it has drawn a frame.
    virtual bool HasFrame() const = 0;
    // Why the window shows nothing (it could not be made or failed since);
    // empty while it works.
    virtual QString GetFailure() const { return {}; }
    // The current rendering, opaque (the window finishes getting ready
    // first); null when there is none.
    virtual QImage GrabImage() = 0;
};

// What the view passes to create its 3D window: parent and rectangle, shown or
// hidden, the volume (null while it is being built) and its axis scales.
struct MC3DPaneRequest {
    QWidget* pParent = nullptr;
    MRect rect;
    bool bVisible = false;
    std::shared_ptr<const MCVolumeSource> pVolume;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    float fScaleZ = 1.0f;
    // Called with the reason when the window fails: while it is made (the
    // factory then returns null) or at any time later, on the view's thread.
    std::function<void(const QString& strReason)> onFailure;
};

// Null when the window could not be created.
using MC3DPaneFactory = std::function<std::unique_ptr<MC3DPane>(const MC3DPaneRequest&)>;
