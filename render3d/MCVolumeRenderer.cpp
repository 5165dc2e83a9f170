/*
 * Draws a volume in the current OpenGL context in one of two ways: a maximum-intensity projection,
 * marched through the unit cube with the help of two position targets, or a lit iso-surface whose
 * triangles are uploaded from the processor into buffers. The owner supplies the volume and,
 * optionally, shared programs first. Initialize then builds the geometry and may fill the volume
 * texture, Render draws each frame, and Release frees every OpenGL object before destruction. A
 * handed-over surface waits in m_pIsoSurface with m_bIsoDirty set until the next Render uploads it
 * and drops it. The position targets are made lazily and are remembered per picture size.
 */
#include "render3d/MCVolumeRenderer.h"

#include "render3d/MCVolumeTexture.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The unit cube: position and texture coordinate (20 bytes a vertex).
const float kCubeVertices[8][5] = {
    {0, 1, 0, 0, 1},
    {1, 1, 0, 1, 1},
    {1, 1, 1, 1, 1},
    {0, 1, 1, 0, 1},
    {0, 0, 0, 0, 0},
    {1, 0, 0, 1, 0},
    {1, 0, 1, 1, 0},
    {0, 0, 1, 0, 0},
};

// Twelve triangles, two for each face, as indices into the eight vertices above; each vertex's
// texture coordinate equals its x and y.
const GLuint kCubeIndices[36] = {3, 1, 0, 2, 1, 3, 0, 5, 4, 1, 5, 0, 3, 4, 7, 0, 4, 3, 1, 6, 5, 2, 6, 1, 2, 7,
    6, 3, 7, 2, 6, 4, 5, 7, 4, 6};

// The six light directions are the positive and negative axes with w = 1, sent as one vec4 array
// to vLightDir.
const GLfloat kLightDir[6][4]
    = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}};
// The same colour is copied to all six lights in RenderIso.
const GLfloat kLightColor[4] = {0.7f, 0.75f, 0.4f, 1.0f};

// The iso-surface is drawn in runs of this many triangles, each sent to the
// rasteriser before the next: Mesa's software renderer keeps every triangle
// of a draw binned until it rasterises them, some 150 bytes each, and a
// surface of a million triangles would hold 150 MB for a moment. It bins
// the next run while it rasterises one: a few MB in all, beside the volume.
constexpr GLsizei kIsoDrawTriangles = 8192;

} // namespace

MCVolumeRenderer::MCVolumeRenderer() = default;

MCVolumeRenderer::~MCVolumeRenderer() = default;

// A surface that has not been uploaded yet is dropped, and m_bIsoDirty is set with no surface, so
// the next Render's upload empties the iso buffers and the old surface is no longer drawn. The
// volume texture is not touched here; it changes only through AttachTexture or Initialize. No
// OpenGL call is made.
void MCVolumeRenderer::SetVolume(
    std::shared_ptr<const MCVolumeSource> pVolume, float scaleX, float scaleY, float scaleZ)
{
    m_pIsoSurface.reset();
    m_nIsoVertexCount = 0;
    m_bIsoDirty = true;
    m_pVolume = std::move(pVolume);
    m_camera.SetScales(scaleX, scaleY, scaleZ);
}

void MCVolumeRenderer::SetVolume(const MCIsoVolume& volume, float scaleX, float scaleY, float scaleZ)
{
    // A null voxel pointer gives no volume at all, so Initialize later acquires no texture.
    SetVolume(volume.pVoxels
            ? std::make_shared<MCFloatVolume>(volume.pVoxels, volume.nWidth, volume.nHeight, volume.nDepth)
            : nullptr,
        scaleX, scaleY, scaleZ);
}

std::shared_ptr<const MCVolumeSource> MCVolumeRenderer::GetVolumeShared() const
{
    return m_pVolume;
}

float MCVolumeRenderer::SampleScale() const
{
    // With no valid texture the shaders get 1.
    return HasVolumeTexture() ? m_pVolumeTexture->GetSampleScale() : 1.0f;
}

bool MCVolumeRenderer::HasVolumeTexture() const
{
    return m_pVolumeTexture && m_pVolumeTexture->IsValid();
}

// If the programs fail to build, this returns before CreateGeometry and m_bInitialized stays
// false, so Render only clears the picture.
bool MCVolumeRenderer::Initialize(int w, int h, bool bWithTexture)
{
    initializeOpenGLFunctions();
    m_strError.clear();
    // A program set by SetEffect is kept as it is; only an unset effect is built and loaded here.
    if (!m_pEffect) {
        auto pEffect = std::make_shared<MCVolumeEffect>();
        if (!pEffect->Load()) {
            m_strError = pEffect->GetLog();
            return false;
        }
        m_pEffect = std::move(pEffect);
    }
    CreateGeometry();
    m_camera.InitMatrices(w, h);
    // Clamped to 1 so that the viewport and the position targets never have a zero size.
    m_nWidth = std::max(w, 1);
    m_nHeight = std::max(h, 1);
    // The position targets are made when a maximum intensity projection is
    // first drawn: an iso-surface does not need them.
    ReleasePositionTargets();
    m_bInitialized = true;
    if (bWithTexture) {
        std::shared_ptr<MCVolumeTexture> pTexture = MCVolumeTexture::Acquire(m_pVolume, m_textureFormat);
        // UploadStep returns true once the texture is full, or when it is invalid or a slab found
        // no memory, so this loop always ends. Acquire returns null without a current context or
        // volume, and AttachTexture then gets null.
        while (pTexture && !pTexture->UploadStep(64)) { }
        AttachTexture(std::move(pTexture));
    }
    return true;
}

void MCVolumeRenderer::AttachTexture(std::shared_ptr<MCVolumeTexture> pTexture)
{
    m_pVolumeTexture = std::move(pTexture);
    // The march's constants: a step of one voxel of the largest side, and
    // enough steps for the cube's diagonal.
    const int32_t nW = m_pVolume ? m_pVolume->GetWidth() : 0;
    const int32_t nH = m_pVolume ? m_pVolume->GetHeight() : 0;
    const int32_t nD = m_pVolume ? m_pVolume->GetDepth() : 0;
    const int32_t M = std::max({nW, nH, nD, 1});
    const float fM = float(M);
    // (fM / n) * n is fM up to rounding, so every axis gets a step of about 1 / M. For example,
    // 256 x 256 x 128 gives M = 256, steps of 1/256 and trunc(256 * 1.5 + 0.5) = 384 iterations.
    // With no volume, M = 1, each step is 1 and there are 2 iterations.
    auto step = [fM](int32_t n) { return n > 0 ? 1.0f / ((fM / float(n)) * float(n)) : 1.0f / fM; };
    m_fStepSize[0] = step(nW);
    m_fStepSize[1] = step(nH);
    m_fStepSize[2] = step(nD);
    m_nIterations = int(std::trunc(double(M) * 1.5 + 0.5));
}

// The cube's array has position at attribute 0 and texture coordinate at attribute 1, with a
// stride of 20 bytes. The iso array has only positions, and its buffers stay empty until
// UploadIsoSurface fills them.
void MCVolumeRenderer::CreateGeometry()
{
    glGenVertexArrays(1, &m_nCubeArray);
    glBindVertexArray(m_nCubeArray);
    glGenBuffers(1, &m_nCubeVertices);
    glBindBuffer(GL_ARRAY_BUFFER, m_nCubeVertices);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kCubeVertices), kCubeVertices, GL_STATIC_DRAW);
    glGenBuffers(1, &m_nCubeIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_nCubeIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kCubeIndices), kCubeIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(
        1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);

    glGenVertexArrays(1, &m_nIsoArray);
    glGenBuffers(1, &m_nIsoVertices);
    glGenBuffers(1, &m_nIsoIndices);
    glBindVertexArray(m_nIsoArray);
    // The element buffer bound while the array is bound is recorded in the array, so RenderIso and
    // UploadIsoSurface only need to bind m_nIsoArray.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_nIsoIndices);
    glBindBuffer(GL_ARRAY_BUFFER, m_nIsoVertices);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MFloat3), nullptr);
    glBindVertexArray(0);
    // Unbinding the array buffer after the array is unbound leaves attribute 0 pointing at
    // m_nIsoVertices.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_bIsoDirty = true;
}

// Each target is an RGBA32F texture of the picture's size with nearest filtering. If either
// framebuffer is incomplete, both targets are deleted and the loop stops.
void MCVolumeRenderer::CreatePositionTargets()
{
    ReleasePositionTargets();
    glGenTextures(2, m_nTargetTexture);
    glGenFramebuffers(2, m_nTargetFbo);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, m_nTargetTexture[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, m_nWidth, m_nHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, m_nTargetFbo[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_nTargetTexture[i], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            ReleasePositionTargets();
            break;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Made once for a size: when they cannot be, not tried again each frame.
    m_nTargetWidth = m_nWidth;
    m_nTargetHeight = m_nHeight;
}

void MCVolumeRenderer::ReleasePositionTargets()
{
    // A zero size afterwards makes the next RenderMip rebuild the targets, because m_nWidth is at
    // least 1 once initialised.
    if (m_nTargetFbo[0] || m_nTargetFbo[1])
        glDeleteFramebuffers(2, m_nTargetFbo);
    if (m_nTargetTexture[0] || m_nTargetTexture[1])
        glDeleteTextures(2, m_nTargetTexture);
    m_nTargetFbo[0] = m_nTargetFbo[1] = 0;
    m_nTargetTexture[0] = m_nTargetTexture[1] = 0;
    m_nTargetWidth = m_nTargetHeight = 0;
}

void MCVolumeRenderer::Resize(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    // The camera follows every size, even before Initialize. The targets are dropped only when the
    // size actually changes.
    m_camera.SetViewportSize(w, h);
    if (!m_bInitialized || (w == m_nWidth && h == m_nHeight))
        return;
    m_nWidth = w;
    m_nHeight = h;
    // Those of the old size go; the next projection makes them anew.
    ReleasePositionTargets();
}

void MCVolumeRenderer::SetIsoSurface(std::unique_ptr<MCIsoSurface> pSurface)
{
    // The count is known at once, so GetIsoVertexCount reports the new surface before it is
    // uploaded.
    m_nIsoVertexCount = pSurface ? pSurface->GetVertexCount() : 0;
    m_pIsoSurface = std::move(pSurface);
    m_bIsoDirty = true;
}

void MCVolumeRenderer::UploadIsoSurface()
{
    // The pieces one after the other: their distinct vertices into the vertex
    // buffer, their indices, moved past the vertices of the pieces before,
    // into the index buffer.
    glBindVertexArray(m_nIsoArray);
    // The element array buffer used below is the one recorded in m_nIsoArray, which is bound just
    // above.
    glBindBuffer(GL_ARRAY_BUFFER, m_nIsoVertices);
    m_nIsoUploaded = 0;
    const size_t nIndices = m_pIsoSurface ? m_pIsoSurface->GetVertexCount() : 0;
    const size_t nVertices = m_pIsoSurface ? m_pIsoSurface->GetDistinctVertexCount() : 0;
    // Both counts are limited so that their byte sizes fit in a GLsizeiptr taken from GLsizei.
    // Indices use 4 bytes, which is below the 12 bytes of an MFloat3, so the same limit covers
    // them.
    const size_t nLimit = size_t(std::numeric_limits<GLsizei>::max()) / sizeof(MFloat3);
    if (nIndices > 0 && nIndices <= nLimit && nVertices <= nLimit) {
        // Earlier errors are cleared so that the check after unmapping sees only the errors of
        // this upload.
        while (glGetError() != GL_NO_ERROR) { }
        const std::vector<MCIsoPiece>& pieces = m_pIsoSurface->GetPieces();
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(nVertices * sizeof(MFloat3)), nullptr, GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(nIndices * sizeof(GLuint)), nullptr, GL_STATIC_DRAW);
        const GLbitfield nAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        auto* pVertices = static_cast<MFloat3*>(
            glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(nVertices * sizeof(MFloat3)), nAccess));
        auto* pIndices = static_cast<GLuint*>(
            glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(nIndices * sizeof(GLuint)), nAccess));
        if (pVertices && pIndices) {
            GLuint nBase = 0;
            // Each piece's indices are shifted by the number of vertices already written. For
            // example, with pieces of 100 and 80 vertices, index 5 of the second piece becomes
            // 105.
            for (const MCIsoPiece& piece : pieces) {
                std::copy(piece.vertices.begin(), piece.vertices.end(), pVertices);
                pVertices += piece.vertices.size();
                for (uint32_t nIndex : piece.indices)
                    *pIndices++ = nBase + nIndex;
                nBase += GLuint(piece.vertices.size());
            }
        }
        // Whichever buffer did map is still unmapped. If either mapping failed, nothing was copied
        // and m_nIsoUploaded stays 0.
        const bool bVertices = pVertices && glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
        const bool bIndices = pIndices && glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE;
        if (bVertices && bIndices && glGetError() == GL_NO_ERROR)
            m_nIsoUploaded = GLsizei(nIndices);
    } else {
        // An empty or oversized surface shrinks both buffers to nothing.
        glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_bIsoDirty = false;
    // The surface is let go whether or not the upload worked; a failed upload draws nothing until
    // a new surface is handed over.
    m_pIsoSurface.reset();
}

void MCVolumeRenderer::SetMatrices(QOpenGLShaderProgram& program)
{
    // Row-major data for row vectors, read by GLSL as the transposed
    // column-major matrix: the shaders multiply M * v.
    glUniformMatrix4fv(program.uniformLocation("World"), 1, GL_FALSE, m_camera.m_mWorld.Data());
    glUniformMatrix4fv(program.uniformLocation("View"), 1, GL_FALSE, m_camera.m_mView.Data());
    // A location of -1, for a uniform the program lacks, makes the call do nothing.
    glUniformMatrix4fv(program.uniformLocation("Projection"), 1, GL_FALSE, m_camera.m_mProjection.Data());
}

void MCVolumeRenderer::Render(GLuint fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, m_nWidth, m_nHeight);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepthf(1.0f);
    // The picture is cleared to opaque black with depth 1 before the check, so an uninitialised
    // renderer, or kTechniqueNone, yields black.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_bInitialized)
        return;
    if (m_nCurrentTechnique == kTechniqueMip)
        RenderMip(fbo);
    else if (m_nCurrentTechnique == kTechniqueIso)
        RenderIso(fbo);
    // Culling, blending and depth test are reset and fbo is bound again, because the passes leave
    // their state and the MIP passes bind the targets.
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

void MCVolumeRenderer::RenderMip(GLuint fbo)
{
    if (m_nTargetWidth != m_nWidth || m_nTargetHeight != m_nHeight)
        CreatePositionTargets();
    // Without position targets there is no ray to march: the picture stays black.
    if (m_nTargetFbo[0] == 0 || m_nTargetFbo[1] == 0)
        return;
    glBindVertexArray(m_nCubeArray);
    for (int i = 0; i < 3; ++i) {
        const bool bPositionPass = i < 2;
        if (bPositionPass) {
            glBindFramebuffer(GL_FRAMEBUFFER, m_nTargetFbo[i]);
            // Clearing to zero marks the pixels that the cube does not cover.
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        }
        QOpenGLShaderProgram& program
            = bPositionPass ? *m_pEffect->PositionProgram() : *m_pEffect->MipProgram();
        program.bind();
        SetMatrices(program);
        if (!bPositionPass) {
            // The programs may be shared: every uniform is set for each frame.
            program.setUniformValue("txFront", 0);
            program.setUniformValue("txBack", 1);
            program.setUniformValue("txVolume", 2);
            program.setUniformValue("StepSize", m_fStepSize[0], m_fStepSize[1], m_fStepSize[2]);
            program.setUniformValue("Iterations", GLint(m_nIterations));
            program.setUniformValue("limit", m_fMipLimit, m_fMipLimit, m_fMipLimit);
            program.setUniformValue("SampleScale", SampleScale());
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, m_nTargetTexture[0]);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, m_nTargetTexture[1]);
            glActiveTexture(GL_TEXTURE2);
            // A missing volume texture binds 0.
            glBindTexture(GL_TEXTURE_3D, HasVolumeTexture() ? m_pVolumeTexture->GetId() : 0);
        }
        MCVolumeEffect::ApplyPassState(kMipPasses[i]);
        // 36 indices from the element buffer recorded in the cube's array.
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
    }
    // Unit 0 is unbound last, so it stays the active unit.
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(unit);
        glBindTexture(unit == GL_TEXTURE2 ? GL_TEXTURE_3D : GL_TEXTURE_2D, 0);
    }
}

void MCVolumeRenderer::RenderIso(GLuint)
{
    // The upload happens on the first Render after SetIsoSurface or SetVolume.
    if (m_bIsoDirty)
        UploadIsoSurface();
    if (m_nIsoUploaded == 0)
        return;
    QOpenGLShaderProgram& program = *m_pEffect->IsoProgram();
    program.bind();
    SetMatrices(program);
    program.setUniformValue("txVolume", 0);
    program.setUniformValue("MaxX", kIsoGridX);
    program.setUniformValue("MaxY", kIsoGridY);
    program.setUniformValue("MaxZ", kIsoGridZ);
    program.setUniformValue("SampleScale", SampleScale());
    // One colour for each of the six lights.
    GLfloat colors[6][4];
    for (auto& color : colors)
        std::copy(std::begin(kLightColor), std::end(kLightColor), color);
    glUniform4fv(program.uniformLocation("vLightDir"), 6, &kLightDir[0][0]);
    glUniform4fv(program.uniformLocation("vLightColor"), 6, &colors[0][0]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, HasVolumeTexture() ? m_pVolumeTexture->GetId() : 0);
    MCVolumeEffect::ApplyPassState(kIsoPass);
    glBindVertexArray(m_nIsoArray);
    // Each run is 24576 indices. For example, a million triangles are 3,000,000 indices, drawn as
    // 123 runs; the last run has 3,000,000 - 122 x 24576 = 1728 indices. Each run starts at a byte
    // offset of nFirst x 4 in the index buffer.
    constexpr GLsizei nRun = 3 * kIsoDrawTriangles;
    for (GLsizei nFirst = 0; nFirst < m_nIsoUploaded; nFirst += nRun) {
        glDrawElements(GL_TRIANGLES, std::min(nRun, m_nIsoUploaded - nFirst), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(size_t(nFirst) * sizeof(GLuint)));
        glFlush();
    }
    glBindTexture(GL_TEXTURE_3D, 0);
}

// For 1920 x 1080 the result is 8192 x 160 = 1,310,720 plus 2,073,600 x 48 = 99,532,800, which is
// 100,843,520 bytes.
size_t MCVolumeRenderer::GetDrawingMemory(int w, int h)
{
    // A binned triangle takes some 150 bytes; a pixel 4 bytes of colour, 4
    // of depth, 32 of the two position targets and 8 of its copies read back.
    constexpr size_t kBinnedTriangle = 160;
    constexpr size_t kPixel = 4 + 4 + 32 + 8;
    return size_t(kIsoDrawTriangles) * kBinnedTriangle
        + size_t(std::max(w, 1)) * size_t(std::max(h, 1)) * kPixel;
}

void MCVolumeRenderer::Release()
{
    // A surface waiting for upload is dropped even when Initialize never ran.
    m_pIsoSurface.reset();
    if (!m_bInitialized)
        return;
    ReleasePositionTargets();
    // Only this renderer's reference is dropped; other holders keep the texture.
    m_pVolumeTexture.reset();
    glDeleteBuffers(1, &m_nCubeVertices);
    glDeleteBuffers(1, &m_nCubeIndices);
    glDeleteBuffers(1, &m_nIsoVertices);
    glDeleteBuffers(1, &m_nIsoIndices);
    glDeleteVertexArrays(1, &m_nCubeArray);
    glDeleteVertexArrays(1, &m_nIsoArray);
    m_nCubeVertices = m_nCubeIndices = m_nIsoVertices = m_nIsoIndices = m_nCubeArray = m_nIsoArray = 0;
    m_nIsoUploaded = 0;
    // Programs shared with others stay theirs.
    if (m_pEffect.use_count() == 1)
        m_pEffect->Release();
    m_pEffect.reset();
    m_bInitialized = false;
    // This leaves the renderer as it was before Initialize, so Initialize can run again.
    m_bIsoDirty = true;
}
