#pragma once

// Draws the volume with the effect's two techniques into a framebuffer of the
// current OpenGL context: the ray-cast maximum-intensity projection of the
// volume texture ("RenderMIP") or the lit iso-surface built on the processor
// ("RenderISO"). Whoever owns it (the render thread, for a window) makes
// its context current around every call except SetVolume, SetEffect and the
// iso-surface's hand-over, which touch no OpenGL object: a surface built
// elsewhere (SetIsoSurface, by a window's build thread) is uploaded by the
// next Render and then let go, so that its arrays do not stay beside the
// driver's copy.
//
// Failures of the position targets or of the volume texture are not fatal:
// the MIP picture then stays black where they are missing.

#include "render3d/MCIsoSurfaceBuilder.h"
#include "render3d/MCVolumeCamera.h"
#include "render3d/MCVolumeEffect.h"
#include "render3d/MCVolumeTexture.h"

#include <QOpenGLExtraFunctions>
#include <QString>

#include <memory>

class MCVolumeRenderer : protected QOpenGLExtraFunctions {
public:
    MCVolumeRenderer();
    // Release() must have run, with the context current, before destruction.
    ~MCVolumeRenderer();
    MCVolumeRenderer(const MCVolumeRenderer&) = delete;
    MCVolumeRenderer& operator=(const MCVolumeRenderer&) = delete;

    // The volume and its extent per axis; a float volume in memory is not
    // owned and outlives the renderer.
    void SetVolume(std::shared_ptr<const MCVolumeSource> pVolume, float scaleX, float scaleY, float scaleZ);
    void SetVolume(const MCIsoVolume& volume, float scaleX, float scaleY, float scaleZ);
    // The texture's form (before Initialize; 16-bit levels unless told;
    // tests).
    void SetTextureFormat(MCVolumeTexture::Format format) { m_textureFormat = format; }
    // Programs already built in this context, shared with other renderers
    // (before Initialize; without, Initialize builds its own).
    void SetEffect(std::shared_ptr<MCVolumeEffect> pEffect) { m_pEffect = std::move(pEffect); }

    // With the context current: programs, cube, the start matrices for a
    // w x h picture and, with bWithTexture, the shared volume texture filled
    // at once (without, AttachTexture gives it later). False with the reason
    // in GetError() when the programs do not build.
    bool Initialize(int w, int h, bool bWithTexture = true);
    // With the context current, after Initialize: the volume's texture (made
    // and filled elsewhere, e.g. by the window's filling thread) and the
    // march's constants for its size.
    void AttachTexture(std::shared_ptr<MCVolumeTexture> pTexture);
    std::shared_ptr<const MCVolumeSource> GetVolumeShared() const;
    const QString& GetError() const { return m_strError; }
    // A new picture size: new position targets and projection; the volume
    // texture, the surface and the angles stay.
    void Resize(int w, int h);
    // Draws the current technique into framebuffer fbo (the picture's size).
    void Render(GLuint fbo);
    // With the context current: releases every OpenGL object (and a surface
    // not uploaded yet).
    void Release();
    // Bytes the driver holds at most while a frame of w x h pixels is drawn,
    // besides the texture and the surface: the picture, its depth and
    // position targets, and the triangles of one run binned for the
    // rasteriser.
    static size_t GetDrawingMemory(int w, int h);

    void SetTechnique(MCTechnique technique) { m_nCurrentTechnique = technique; }
    // A surface built for this volume (null: none; MCIsoSurfaceBuilder's)
    // becomes the one drawn, from the next Render on.
    void SetIsoSurface(std::unique_ptr<MCIsoSurface> pSurface);
    // Vertices of the surface drawn (three per triangle).
    size_t GetIsoVertexCount() const { return m_nIsoVertexCount; }

    MCVolumeCamera& Camera() { return m_camera; }
    bool HasVolumeTexture() const;
    // What a texel is multiplied by to give the normalised sample.
    float SampleScale() const;

    // 0..1: the smallest sample the MIP shows.
    float m_fMipLimit = 0.0f;

private:
    void CreatePositionTargets();
    void ReleasePositionTargets();
    void CreateGeometry();
    void UploadIsoSurface();
    void SetMatrices(class QOpenGLShaderProgram& program);
    void RenderMip(GLuint fbo);
    void RenderIso(GLuint fbo);

    std::shared_ptr<const MCVolumeSource> m_pVolume;
    MCVolumeTexture::Format m_textureFormat = MCVolumeTexture::Format::kLevels16;
    MCVolumeCamera m_camera;
    std::shared_ptr<MCVolumeEffect> m_pEffect;
    // The surface handed over and not uploaded yet (null once it is).
    std::unique_ptr<MCIsoSurface> m_pIsoSurface;
    size_t m_nIsoVertexCount = 0;
    std::shared_ptr<MCVolumeTexture> m_pVolumeTexture;
    // The march's constants for the volume's size (see AttachTexture).
    float m_fStepSize[3] = {1.0f, 1.0f, 1.0f};
    int m_nIterations = 0;
    MCTechnique m_nCurrentTechnique = kTechniqueIso;
    QString m_strError;
    bool m_bInitialized = false;
    bool m_bIsoDirty = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    GLuint m_nCubeArray = 0;
    GLuint m_nCubeVertices = 0;
    GLuint m_nCubeIndices = 0;
    GLuint m_nIsoArray = 0;
    GLuint m_nIsoVertices = 0;
    GLuint m_nIsoIndices = 0;
    GLsizei m_nIsoUploaded = 0;
    GLuint m_nTargetTexture[2] = {0, 0}; // front, back
    GLuint m_nTargetFbo[2] = {0, 0};
    // The size the position targets were made for (0 while none were).
    int m_nTargetWidth = 0;
    int m_nTargetHeight = 0;
};
