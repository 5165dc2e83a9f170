#pragma once

// The volume as a one-channel 32-bit float 3D texture with a zero border and
// linear filtering. Windows whose contexts share resources (the application
// shares every context) use one texture for one volume: Acquire hands out the
// texture already uploaded for the same volume in the current context's share
// group, and the texture is deleted when its last user lets it go (with a
// context of that group current).
//
// The volume is identified by its address and size; its owner destroys every
// window that shows it before it frees or rebuilds the volume.

#include <QtGui/qopengl.h>

#include <cstdint>
#include <memory>

class QOpenGLContextGroup;

class MCVolumeTexture {
public:
    // The texture of the volume for the current context; a texture without
    // name (IsValid false) when the upload failed (too large, out of memory).
    static std::shared_ptr<MCVolumeTexture> Acquire(const float* pVolume, int32_t w, int32_t h, int32_t d);
    // Uploads made since the program started (for tests of the sharing).
    static int UploadCount();

    ~MCVolumeTexture();
    MCVolumeTexture(const MCVolumeTexture&) = delete;
    MCVolumeTexture& operator=(const MCVolumeTexture&) = delete;

    GLuint GetId() const { return m_nId; }
    bool IsValid() const { return m_nId != 0; }

private:
    MCVolumeTexture() = default;
    bool Upload(const float* pVolume, int32_t w, int32_t h, int32_t d);

    GLuint m_nId = 0;
};
