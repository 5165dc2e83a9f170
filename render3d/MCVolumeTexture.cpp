#include "render3d/MCVolumeTexture.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <vector>

#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_TEXTURE_BORDER_COLOR
#define GL_TEXTURE_BORDER_COLOR 0x1004
#endif

namespace {

struct CacheEntry {
    const float* pVolume;
    int32_t w, h, d;
    QOpenGLContextGroup* pGroup;
    std::weak_ptr<MCVolumeTexture> texture;
};

std::vector<CacheEntry>& Cache()
{
    static std::vector<CacheEntry> cache;
    return cache;
}

int g_nUploads = 0;

} // namespace

int MCVolumeTexture::UploadCount()
{
    return g_nUploads;
}

std::shared_ptr<MCVolumeTexture> MCVolumeTexture::Acquire(
    const float* pVolume, int32_t w, int32_t h, int32_t d)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return {};
    QOpenGLContextGroup* group = context->shareGroup();
    std::vector<CacheEntry>& cache = Cache();
    std::erase_if(cache, [](const CacheEntry& e) { return e.texture.expired(); });
    for (const CacheEntry& e : cache)
        if (e.pVolume == pVolume && e.w == w && e.h == h && e.d == d && e.pGroup == group)
            return e.texture.lock();
    std::shared_ptr<MCVolumeTexture> texture(new MCVolumeTexture);
    if (texture->Upload(pVolume, w, h, d))
        cache.push_back({pVolume, w, h, d, group, texture});
    return texture;
}

bool MCVolumeTexture::Upload(const float* pVolume, int32_t w, int32_t h, int32_t d)
{
    if (!pVolume || w <= 0 || h <= 0 || d <= 0)
        return false;
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    GLint nMax = 0;
    gl->glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &nMax);
    if (w > nMax || h > nMax || d > nMax)
        return false;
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
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage3D(GL_TEXTURE_3D, 0, GL_R32F, w, h, d, 0, GL_RED, GL_FLOAT, pVolume);
    gl->glBindTexture(GL_TEXTURE_3D, 0);
    ++g_nUploads;
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &m_nId);
        m_nId = 0;
        return false;
    }
    return true;
}

MCVolumeTexture::~MCVolumeTexture()
{
    if (m_nId != 0)
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->functions()->glDeleteTextures(1, &m_nId);
}
