#pragma once

// The 3D window: shows the document's normalised volume as a ray-cast
// maximum-intensity projection or as a lit iso-surface (MCVolumeRenderer),
// turned by a left-button drag and zoomed by a right-button drag. It renders
// when something changed, not on a timer. Two owners create one: the study
// view (its 3D pane) and the 3D dialog; their contexts share one volume
// texture.
//
// The window gets ready without holding the user-interface thread: the
// iso-surface is built on a thread of its own (and again on one for every new
// iso value; the surface before stays drawn meanwhile), and the volume
// texture is made and filled on another thread with a context that shares
// the window's. Until both are there it shows black; then it draws its first
// frame.
//
// Create() first makes sure that an OpenGL 3.3 core context can be made and
// the effect builds; where there is no OpenGL (the offscreen platform) it
// fails without creating anything that would need it.

#include "platform/PlatformTypes.h"
#include "render3d/MCVolumeRenderer.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QString>

#include <memory>
#include <thread>

class MCWnd3D : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit MCWnd3D(QWidget* parent = nullptr);
    ~MCWnd3D() override;

    // Places the window over rect of parent (shown when visible) for the
    // volume (null: none yet, SetVolume gives it) with its axis scales.
    // False when no OpenGL context can be made or the effect does not build;
    // the effect's compiler text has then been shown ("Compilation error").
    bool Create(QWidget* parent, const MRect& rect, bool visible,
        std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ);
    bool IsCreated() const { return m_bCreated; }
    // Another volume (null for none) for the created window: its texture and
    // surface are made anew, as after Create.
    void SetVolume(std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ);
    // Whether an OpenGL 3.3 core context can be made here (asked once).
    static bool IsOpenGLAvailable();

    // 0..1: the MIP limit while MIP is current, otherwise the iso value
    // (rebuilds the iso-surface on its thread). Repaints.
    void SetThreshold(float value);
    MCTechnique GetTechnique() const { return m_renderer.GetTechnique(); }
    // Switches the technique drawn; each keeps its own threshold. Repaints.
    void SetTechnique(MCTechnique technique);
    float GetMipLimit() const { return m_renderer.m_fMipLimit; }
    float GetIsoValue() const { return m_renderer.m_fIsoValue; }
    const MCVolumeSource* GetVolume() const { return m_renderer.GetVolume(); }

    // Whether the picture can be drawn: the texture filled and, for the
    // iso-surface, a surface built.
    bool IsPrepared() const;
    // 0..100: how far the texture and the first surface are.
    int GetPreparedPercent() const;
    // Waits for the surface being built and fills the rest of the texture now.
    void FinishPreparation();

    // The current rendering as an opaque image (drawn now, once the window is
    // prepared: it waits for that); a null image when the window was not created.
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
    // A surface build at the current iso value on its thread; one asked for
    // while a build runs follows it.
    void StartIsoBuild();
    void OnIsoBuilt();
    void JoinIsoBuild();
    // The texture filled on its thread; the thread's end on this one.
    struct Filler;
    void StartFilling();
    void StopFilling();
    void OnFilled();
    int PixelWidth() const;
    int PixelHeight() const;

    MCVolumeRenderer m_renderer;
    bool m_bCreated = false;
    bool m_bGLFailed = false;
    bool m_bGLInitialized = false;
    int m_nFrames = 0;
    std::thread m_isoThread;
    bool m_bIsoPending = false;
    std::unique_ptr<Filler> m_pFiller;
    bool m_bTextureReady = false;
};
