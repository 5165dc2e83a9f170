#pragma once

// The volume as a one-channel 3D texture with a zero border and linear
// filtering, filled slice by slice so that no step holds the user-interface
// thread for long. By default it holds the volume's 16-bit levels as they are
// (normalised 16-bit texels: exact, and half the memory of 32-bit floats);
// the shaders multiply a texel by GetSampleScale() to get the normalised
// sample. The 32-bit float form holds the samples themselves (scale 1).
//
// Windows drawn in one context (the render thread's) or in contexts that
// share resources use one texture for one volume: Acquire hands out the
// texture already made for the same volume in the current context's share
// group (uploaded or not yet), and the texture is deleted when its last user
// lets it go (with a context of that group current). Acquire and UploadStep
// may be called from any thread whose current context is of the group.

#include "study/MCVolumeSource.h"

#include <QtGui/qopengl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class MCWorkerPool;

class MCVolumeTexture {
public:
    enum class Format { kLevels16, kFloat32 };

    // The texture of the volume for the current context, its storage made and
    // no slice uploaded yet (or as far as another window took it); a texture
    // without name (IsValid false) when it cannot be made (too large, out of
    // memory).
    static std::shared_ptr<MCVolumeTexture> Acquire(
        const std::shared_ptr<const MCVolumeSource>& pVolume, Format format = Format::kLevels16);
    // Textures made since the program started (for tests of the sharing).
    static int UploadCount();

    ~MCVolumeTexture();
    MCVolumeTexture(const MCVolumeTexture&) = delete;
    MCVolumeTexture& operator=(const MCVolumeTexture&) = delete;

    // With a context of the group current: the next nSlices slices (at least
    // one) read from the volume and uploaded. True once every slice is there.
    bool UploadStep(int nSlices);
    bool IsComplete() const { return m_nUploaded >= m_nDepth; }
    int GetUploadedSlices() const { return m_nUploaded; }
    GLuint GetId() const { return m_nId; }
    bool IsValid() const { return m_nId != 0; }
    float GetSampleScale() const { return m_fSampleScale; }

private:
    MCVolumeTexture() = default;
    bool Create(Format format);

    std::shared_ptr<const MCVolumeSource> m_pVolume;
    Format m_format = Format::kLevels16;
    GLuint m_nId = 0;
    int32_t m_nDepth = 0;
    std::atomic<int32_t> m_nUploaded{0};
    std::mutex m_uploadMutex;
    std::unique_ptr<MCWorkerPool> m_pFillWorkers; // while the texture fills
    float m_fSampleScale = 1.0f;
};
