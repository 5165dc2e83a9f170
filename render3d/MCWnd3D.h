#pragma once

// The 3D window: shows the document's normalised float volume as a ray-cast
// maximum-intensity projection or as a lit iso-surface (MCVolumeRenderer),
// turned by a left-button drag and zoomed by a right-button drag. It renders
// when something changed, not on a timer. Two owners create one: the study
// view (its 3D pane) and the 3D dialog; their contexts share one volume
// texture.
//
// Create() first makes sure that an OpenGL 3.3 core context can be made and
// the effect builds; where there is no OpenGL (the offscreen platform) it
// fails without creating anything that would need it.

#include "platform/PlatformTypes.h"
#include "render3d/MCVolumeRenderer.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QString>

class MCWnd3D : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit MCWnd3D(QWidget* parent = nullptr);
    ~MCWnd3D() override;

    // Places the window over rect of parent (shown when visible) for the
    // volume (not owned; w x h x d floats, x fastest) with its axis scales.
    // False when no OpenGL context can be made or the effect does not build;
    // the effect's compiler text has then been shown ("Compilation error").
    bool Create(QWidget* parent, const MRect& rect, bool visible, const float* volume, int width, int height,
        int depth, float scaleX, float scaleY, float scaleZ);
    bool IsCreated() const { return m_bCreated; }

    // 0..1: the MIP limit while MIP is current, otherwise the iso value
    // (rebuilds the iso-surface). Repaints.
    void SetThreshold(float value);
    MCTechnique GetTechnique() const { return m_renderer.GetTechnique(); }
    // Switches the technique drawn; each keeps its own threshold. Repaints.
    void SetTechnique(MCTechnique technique);
    float GetMipLimit() const { return m_renderer.m_fMipLimit; }
    float GetIsoValue() const { return m_renderer.m_fIsoValue; }
    const float* GetVolume() const { return m_renderer.GetVolume().pVoxels; }

    // The current rendering as an opaque image (drawn now if needed); a null
    // image when the window was not created.
    QImage GrabImage();
    // The current rendering written as a BMP file; false when there is none
    // or it cannot be written.
    bool SaveScreenshot(const QString& path);

    MCVolumeRenderer& Renderer() { return m_renderer; }
    const MCVolumeCamera& Camera() const { return m_renderer.Camera(); }
    // Frames drawn so far (for tests and the first-frame figure); a repaint
    // that would draw the same picture again draws no frame.
    int GetFrameCount() const { return m_nFrames; }

signals:
    // After every frame drawn.
    void frameRendered();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ReleaseGL();
    int PixelWidth() const;
    int PixelHeight() const;

    MCVolumeRenderer m_renderer;
    bool m_bCreated = false;
    bool m_bGLFailed = false;
    int m_nFrames = 0;
};
