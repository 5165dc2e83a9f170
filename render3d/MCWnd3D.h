#pragma once

// The 3D window: shows the document's normalised volume as a ray-cast
// maximum-intensity projection or as a lit iso-surface (MCVolumeRenderer),
// turned by a left-button drag and zoomed by a right-button drag. Two owners
// create one: the study view (its 3D pane) and the 3D dialog; they share the
// render thread and, for one volume, its texture.
//
// The window is a plain widget. Its pictures are drawn on the render thread
// (MCRenderThread) into a framebuffer of that thread's context, read back and
// painted here as images: nothing on the user-interface thread waits for the
// renderer, and the top-level window never becomes an OpenGL window. A
// picture is asked for when something it depends on changed (technique,
// threshold, surface, turn, zoom, size, the texture becoming complete) while
// the window is visible, or when an image is grabbed; asks made while the
// thread is busy merge into the newest.
//
// The window gets ready without holding the user-interface thread: the
// iso-surface is built on a thread of its own (and again on one for every
// new iso value; the surface before stays drawn meanwhile), and the render
// thread makes and fills the volume texture between frames. Until both are
// there it shows black; then it draws its first frame.
//
// Create() first makes sure that the render thread has an OpenGL 3.3 core
// context and that the effect builds; where there is no OpenGL (the offscreen
// platform) it fails without creating anything that would need it.

#include "platform/PlatformTypes.h"
#include "render3d/MCVolumeCamera.h"
#include "render3d/MCVolumeEffect.h"
#include "study/MCVolumeSource.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class MCIsoSurfaceBuilder;
class MCRenderThread;

class MCWnd3D : public QWidget {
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
    // Why the window shows nothing; empty while it works. Set when Create
    // fails (no OpenGL 3.3 context, the effect does not build) and by Fail.
    const QString& GetFailure() const { return m_strFailure; }
    // The window gives up, for the reason given (shown to the user by its
    // owner): it asks for no picture any more, shows black, and failed()
    // tells the owner. Only the first reason counts. On the window's thread
    // (work on other threads hands its failure over with a queued call).
    void Fail(const QString& strReason);
    // Another volume (null for none) for the created window: its texture and
    // surface are made anew, as after Create.
    void SetVolume(std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ);
    // Bytes the 3D views hold at most for a volume of w x h x d samples,
    // besides the frames it is read from: the texture, the upload's slab, the
    // iso-surface's grid and workers' bands, a surface of up to kSurfaceTriangles
    // triangles with the renderer's copy of it, and the renderer's binned
    // triangles of one run. Zero for an empty volume.
    static uint64_t GetMemoryNeed(uint32_t w, uint32_t h, uint32_t d);
    static constexpr uint64_t kSurfaceTriangles = 2000000;

    // 0..1: the MIP limit while MIP is current, otherwise the iso value
    // (rebuilds the iso-surface on its thread). Repaints.
    void SetThreshold(float value);
    MCTechnique GetTechnique() const { return m_technique; }
    // Switches the technique drawn; each keeps its own threshold. Repaints.
    void SetTechnique(MCTechnique technique);
    float GetMipLimit() const { return m_fMipLimit; }
    float GetIsoValue() const { return m_fIsoValue; }
    const MCVolumeSource* GetVolume() const { return m_pVolume.get(); }

    // Whether the picture can be drawn: the texture filled and, for the
    // iso-surface, a surface built.
    bool IsPrepared() const;
    // 0..100: how far the texture and the first surface are.
    int GetPreparedPercent() const;
    // The steps of the preparation, each done: the volume's texture filled
    // (with a volume), a surface of the volume built (for the iso-surface;
    // MIP needs none).
    bool IsTextureReady() const { return m_pVolume && m_bTextureReady; }
    bool IsSurfaceReady() const { return m_technique != kTechniqueIso || m_nVolumeSurfaces > 0; }
    // Waits for the surface being built and for the texture to be filled.
    void FinishPreparation();

    // The current rendering as an opaque image (drawn now, once the window is
    // prepared: it waits for that); a null image when the window was not created.
    QImage GrabImage();
    // The current rendering written as a BMP file (ReplaceFileContents);
    // false, with the reason in pReason, when there is none (the window
    // failed: its failure) or it cannot be written. True when the file is in
    // place (pReason then gets the warning of a folder that could not be
    // flushed, if any).
    bool SaveScreenshot(const QString& path, QString* pReason = nullptr);

    // Frames drawn so far (for tests and the first-frame figure); a repaint
    // that would draw the same picture again draws no frame.
    int GetFrameCount() const { return m_nFrames; }
    // Surfaces built so far (every volume and iso value; tests).
    int GetIsoBuildCount() const { return m_nIsoBuilds; }

signals:
    // After every frame drawn, before it is painted.
    void frameRendered();
    // The window failed (Fail), with its reason.
    void failed(const QString& strReason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The window's part on the render thread and what passes between them.
    struct Scene;
    // What a picture depends on.
    struct Picture;
    Picture CurrentPicture() const;

    // A surface build at the current iso value on its thread; one asked for
    // while a build runs follows it.
    void StartIsoBuild();
    void OnIsoBuilt(uint64_t nBuild);
    // Stops the build in progress (its surface is not used) and waits for it.
    void StopIsoBuild();
    void HandOverSurface();
    // Asks the render thread for the current picture when it has not been
    // asked for yet and the window is visible (or bForce).
    void RequestFrame(bool bForce = false);
    // What the render thread reported: a new picture, the texture's progress,
    // a failed job.
    void OnSceneChanged();
    // Fails the window when a job of its scene failed.
    void TakeSceneFailure();
    int PixelWidth() const;
    int PixelHeight() const;

    std::shared_ptr<MCRenderThread> m_pThread;
    std::shared_ptr<Scene> m_pScene;
    bool m_bCreated = false;
    QString m_strFailure;
    std::shared_ptr<const MCVolumeSource> m_pVolume;
    int m_nVolume = 0; // counts the volumes set, so that nothing of an earlier one is taken
    MCVolumeCamera m_camera;
    bool m_bCameraSet = false;
    MCTechnique m_technique = kTechniqueIso;
    float m_fMipLimit = 0.0f;
    float m_fIsoValue = kStartIsoValue;
    // The surface's build.
    std::unique_ptr<MCIsoSurfaceBuilder> m_pBuilder;
    std::thread m_isoThread;
    std::atomic<bool> m_bIsoCancel{false};
    bool m_bIsoBuilding = false;
    bool m_bIsoPending = false;
    uint64_t m_nIsoBuild = 0; // the build started last
    int m_nIsoBuilds = 0;
    int m_nVolumeSurfaces = 0; // of the current volume
    // The texture's progress, as last reported.
    int m_nTextureSlices = 0;
    bool m_bTextureReady = false;
    // The pictures.
    std::unique_ptr<Picture> m_pAsked; // the last picture asked for
    uint64_t m_nAsked = 0;
    QImage m_image;
    int m_nImageVolume = -1;
    uint64_t m_nImageFrame = 0;
    int m_nFrames = 0;
};
