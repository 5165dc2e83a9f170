#include "render3d/MCVolumeTexture.h"

#include "platform/FreshMemory.h"
#include "platform/MCWorkerPool.h"
#include "platform/StepMarks.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_TEXTURE_BORDER_COLOR
#define GL_TEXTURE_BORDER_COLOR 0x1004
#endif

namespace {

struct CacheEntry {
    const void* pIdentity;
    int32_t w, h, d;
    MCVolumeTexture::Format format;
    QOpenGLContextGroup* pGroup;
    std::weak_ptr<MCVolumeTexture> texture;
};

std::vector<CacheEntry>& Cache()
{
    static std::vector<CacheEntry> cache;
    return cache;
}

// The cache is used from the threads that fill textures too.
std::mutex g_cacheMutex;
std::atomic<int> g_nUploads{0};

// Slices z0 .. z1 - 1 read into a slab of samples of type T (on the workers,
// a slice each) and uploaded into the bound 3D texture; false when the slab
// finds no memory.
template <typename T>
bool UploadSlab(const MCVolumeSource& volume, int32_t z0, int32_t z1, GLenum nType,
    bool (MCVolumeSource::*read)(int32_t, T*) const, MCWorkerPool& workers)
{
    const size_t nSlice = volume.GetSliceSize();
    std::unique_ptr<T[]> pSlab(new (std::nothrow) T[nSlice * size_t(z1 - z0)]);
    if (!pSlab)
        return false;
    T* const pSlices = pSlab.get();
    workers.Run(size_t(z1 - z0), [&](size_t i) {
        (volume.*read)(z0 + int32_t(i), pSlices + nSlice * i);
        return true;
    });
    QOpenGLContext::currentContext()->extraFunctions()->glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z0,
        volume.GetWidth(), volume.GetHeight(), z1 - z0, GL_RED, nType, pSlab.get());
    return true;
}

// Threads that work beside this one: every processor but one, which stays
// with the user-interface thread.
int SideThreads()
{
    return int(std::max(2u, std::thread::hardware_concurrency()) - 1);
}

// Mesa's software rasterizer keeps a texture in the process's own memory and
// clears all of it, on the calling thread, the moment the texture is made
// (with or without data). That first touch of a few hundred MB of fresh
// memory is the longest step before a volume's first frame. Where fresh
// memory costs a wait on a host and large blocks come in huge pages, the same
// amount touched first on every processor and given back just before is what
// the driver then gets: its clearing costs about what clearing costs.
// Elsewhere the touch costs more than it saves (platform/FreshMemory.h).
void PrepareDriverStorage(QOpenGLExtraFunctions* gl, size_t nBytes)
{
    const auto* pRenderer = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
    const bool bLlvmpipe = pRenderer != nullptr && std::strstr(pRenderer, "llvmpipe") != nullptr;
    if (!FreshMemoryWarmUpPays(nBytes, bLlvmpipe))
        return;
    WarmFreshMemory(nBytes, SideThreads());
    MarkStep("3D memory warmed");
}

} // namespace

int MCVolumeTexture::UploadCount()
{
    return g_nUploads;
}

std::shared_ptr<MCVolumeTexture> MCVolumeTexture::Acquire(
    const std::shared_ptr<const MCVolumeSource>& pVolume, Format format)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !pVolume)
        return {};
    const MCVolumeSource& v = *pVolume;
    QOpenGLContextGroup* group = context->shareGroup();
    std::lock_guard lock(g_cacheMutex);
    std::vector<CacheEntry>& cache = Cache();
    std::erase_if(cache, [](const CacheEntry& e) { return e.texture.expired(); });
    for (const CacheEntry& e : cache)
        if (e.pIdentity == v.GetIdentity() && e.w == v.GetWidth() && e.h == v.GetHeight()
            && e.d == v.GetDepth() && e.format == format && e.pGroup == group)
            return e.texture.lock();
    std::shared_ptr<MCVolumeTexture> texture(new MCVolumeTexture);
    texture->m_pVolume = pVolume;
    if (texture->Create(format))
        cache.push_back({v.GetIdentity(), v.GetWidth(), v.GetHeight(), v.GetDepth(), format, group, texture});
    return texture;
}

bool MCVolumeTexture::Create(Format format)
{
    const int32_t w = m_pVolume->GetWidth();
    const int32_t h = m_pVolume->GetHeight();
    const int32_t d = m_pVolume->GetDepth();
    if (w <= 0 || h <= 0 || d <= 0)
        return false;
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    GLint nMax = 0;
    gl->glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &nMax);
    if (w > nMax || h > nMax || d > nMax)
        return false;
    m_format = format;
    m_fSampleScale = format == Format::kLevels16 ? 65535.0f / m_pVolume->GetLevelRange() : 1.0f;
    while (gl->glGetError() != GL_NO_ERROR) { }
    gl->glGenTextures(1, &m_nId);
    gl->glBindTexture(GL_TEXTURE_3D, m_nId);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        gl->glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_BORDER);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gl->glTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, border);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    PrepareDriverStorage(gl, size_t(w) * size_t(h) * size_t(d) * (format == Format::kLevels16 ? 2 : 4));
    if (format == Format::kLevels16)
        gl->glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, w, h, d, 0, GL_RED, GL_UNSIGNED_SHORT, nullptr);
    else
        gl->glTexImage3D(GL_TEXTURE_3D, 0, GL_R32F, w, h, d, 0, GL_RED, GL_FLOAT, nullptr);
    gl->glBindTexture(GL_TEXTURE_3D, 0);
    ++g_nUploads;
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &m_nId);
        m_nId = 0;
        return false;
    }
    m_nDepth = d;
    MarkStep("3D texture made");
    return true;
}

bool MCVolumeTexture::UploadStep(int nSlices)
{
    // Two windows may fill one texture from their own threads: one slab at a time.
    std::lock_guard lock(m_uploadMutex);
    if (!IsValid() || IsComplete()) {
        m_pFillWorkers.reset();
        return true;
    }
    const int32_t z0 = m_nUploaded;
    const int32_t z1 = std::min(m_nDepth, z0 + std::max(nSlices, 1));
    // The slices of a slab are read side by side; the workers stay until the
    // texture is full.
    if (!m_pFillWorkers)
        m_pFillWorkers = std::make_unique<MCWorkerPool>(std::min(SideThreads(), int(z1 - z0)));
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    gl->glBindTexture(GL_TEXTURE_3D, m_nId);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A slice that cannot be read comes as zeros (the volume counts it); a
    // slab that finds no memory leaves no texture (the picture stays black).
    const bool bUploaded = m_format == Format::kLevels16
        ? UploadSlab<uint16_t>(
            *m_pVolume, z0, z1, GL_UNSIGNED_SHORT, &MCVolumeSource::ReadLevels, *m_pFillWorkers)
        : UploadSlab<float>(*m_pVolume, z0, z1, GL_FLOAT, &MCVolumeSource::ReadSamples, *m_pFillWorkers);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glBindTexture(GL_TEXTURE_3D, 0);
    if (!bUploaded) {
        gl->glDeleteTextures(1, &m_nId);
        m_nId = 0;
        m_pFillWorkers.reset();
        return true;
    }
    // Seen complete from another context only once it is there.
    gl->glFinish();
    m_nUploaded = z1;
    if (IsComplete())
        m_pFillWorkers.reset();
    return IsComplete();
}

MCVolumeTexture::~MCVolumeTexture()
{
    if (m_nId != 0)
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->functions()->glDeleteTextures(1, &m_nId);
}
