#pragma once

// Draws the volume with the effect's two techniques into a framebuffer of the
// current OpenGL context: the ray-cast maximum-intensity projection of the
// volume texture ("RenderMIP") or the lit iso-surface built on the processor
// ("RenderISO"). The window that owns it makes its context current around
// every call except SetVolume, SetThreshold and the iso-surface build, which
// touch no OpenGL object (a new surface is uploaded by the next Render). The
// build may run on another thread between BeginIsoBuild and EndIsoBuild
// (RunIsoBuild there); meanwhile Render draws the surface uploaded before.
//
// Failures of the position targets or of the volume texture are not fatal:
// the MIP picture then stays black where they are missing.

#include "render3d/MCIsoSurfaceBuilder.h"
#include "render3d/MCVolumeCamera.h"
#include "render3d/MCVolumeEffect.h"
#include "render3d/MCVolumeTexture.h"

#include <QOpenGLExtraFunctions>
#include <QString>

#include <atomic>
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
    const MCVolumeSource* GetVolume() const { return m_pVolume.get(); }
    // The texture's form (before Initialize; 16-bit levels unless told).
    void SetTextureFormat(MCVolumeTexture::Format format) { m_textureFormat = format; }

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
    MCVolumeTexture::Format GetTextureFormat() const { return m_textureFormat; }
    bool IsInitialized() const { return m_bInitialized; }
    const QString& GetError() const { return m_strError; }
    // A new picture size: new position targets and projection; the volume
    // texture, the surface and the angles stay.
    void Resize(int w, int h);
    // Draws the current technique into framebuffer fbo (the picture's size).
    void Render(GLuint fbo);
    // Whether the last Render drew into fbo exactly what Render would draw now
    // (same technique, limit, surface, matrices and size): a framebuffer that
    // kept its picture needs no new frame. ForgetPicture() after the
    // framebuffer lost or changed its picture.
    bool IsPictureCurrent(GLuint fbo) const;
    void ForgetPicture() { m_bPictureDrawn = false; }
    // With the context current: releases every OpenGL object.
    void Release();

    MCTechnique GetTechnique() const { return m_nCurrentTechnique; }
    void SetTechnique(MCTechnique technique) { m_nCurrentTechnique = technique; }
    // 0..1: the MIP limit while MIP is current, otherwise the iso value (the
    // surface is rebuilt).
    void SetThreshold(float value);
    // Rebuilds the surface at the current iso value; false when the build
    // failed (no surface is drawn, the reason in GetIsoError()).
    bool BuildIsoSurface();
    // The same in three steps: Begin and End on the renderer's thread, Run
    // on any thread in between (touching the builder alone).
    void BeginIsoBuild();
    bool RunIsoBuild();
    void EndIsoBuild();
    bool IsIsoBuilding() const { return m_bIsoBuilding; }
    // Stops a RunIsoBuild in progress from another thread.
    void CancelIsoBuild() { m_bIsoCancel = true; }
    size_t GetIsoVertexCount() const { return m_iso.GetVertexCount(); }
    const std::string& GetIsoError() const { return m_iso.GetError(); }
    int GetIsoBuildCount() const { return m_nIsoBuilds; }

    MCVolumeCamera& Camera() { return m_camera; }
    const MCVolumeCamera& Camera() const { return m_camera; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    bool HasVolumeTexture() const;
    // What a texel is multiplied by to give the normalised sample.
    float SampleScale() const;
    GLuint GetFrontTexture() const { return m_nTargetTexture[0]; }

    float m_fMipLimit = 0.0f;
    float m_fIsoValue = 0.5f;

private:
    // What the picture depends on besides the volume and the effect.
    struct PictureState {
        GLuint nFbo = 0;
        MCTechnique nTechnique = kTechniqueNone;
        float fMipLimit = 0.0f;
        int nIsoBuilds = 0;
        const MCVolumeTexture* pTexture = nullptr;
        int nWidth = 0;
        int nHeight = 0;
        MMatrix4 world, view, projection;
    };
    PictureState GetPictureState(GLuint fbo) const;

    void CreatePositionTargets();
    void ReleasePositionTargets();
    void CreateGeometry();
    void UploadIsoSurface();
    void SetMatrices(class QOpenGLShaderProgram& program);
    void RenderMip(GLuint fbo);
    void RenderIso(GLuint fbo);

    std::shared_ptr<const MCVolumeSource> m_pVolume;
    MCVolumeTexture::Format m_textureFormat = MCVolumeTexture::Format::kLevels16;
    float m_fBuildIso = 0.5f; // the iso value of the build in progress
    bool m_bIsoBuilding = false;
    std::atomic<bool> m_bIsoCancel{false};
    MCVolumeCamera m_camera;
    MCVolumeEffect m_effect;
    MCIsoSurfaceBuilder m_iso;
    std::shared_ptr<MCVolumeTexture> m_pVolumeTexture;
    MCTechnique m_nCurrentTechnique = kTechniqueIso;
    QString m_strError;
    bool m_bInitialized = false;
    bool m_bIsoDirty = false;
    int m_nIsoBuilds = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bPictureDrawn = false;
    PictureState m_drawn; // of the last Render, while m_bPictureDrawn
    GLuint m_nCubeArray = 0;
    GLuint m_nCubeVertices = 0;
    GLuint m_nCubeIndices = 0;
    GLuint m_nIsoArray = 0;
    GLuint m_nIsoVertices = 0;
    GLuint m_nIsoIndices = 0;
    GLsizei m_nIsoUploaded = 0;
    GLuint m_nTargetTexture[2] = {0, 0}; // front, back
    GLuint m_nTargetFbo[2] = {0, 0};
};
