#pragma once

// A volume as the 3D views read it: W x H x D samples, x fastest, read one
// slice at a time from any thread. A slice comes as 16-bit levels; a level L
// stands for the normalised sample L / GetLevelRange() (0..1). The 3D window
// uploads the levels as they are (a 16-bit texture holds them exactly) and
// the iso-surface samples them as normalised floats, so no whole copy of the
// volume is ever made besides the texture.
//
// The document's volume reads its slices from the frames of the loaded series
// (MCFrameVolume); tests and benchmarks give a float volume in memory
// (MCFloatVolume).

#include <cstddef>
#include <cstdint>

class MCVolumeSource {
public:
    virtual ~MCVolumeSource() = default;

    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    int32_t GetDepth() const { return m_nDepth; }
    size_t GetSliceSize() const { return size_t(m_nWidth) * size_t(m_nHeight); }
    // The level that stands for 1.0 (at least 1).
    float GetLevelRange() const { return m_fLevelRange; }

    // What tells two volumes apart: the same for the same samples.
    virtual const void* GetIdentity() const { return this; }

    // Slice z (0 .. depth - 1) as width x height levels into pLevels. False,
    // with the slice all 0, when it cannot be read (its frame is gone).
    virtual bool ReadLevels(int32_t z, uint16_t* pLevels) const = 0;
    // Slice z as normalised samples (level / level range). False, with the
    // slice all 0, as ReadLevels; also when memory runs out.
    virtual bool ReadSamples(int32_t z, float* pSamples) const;

protected:
    MCVolumeSource(int32_t nWidth, int32_t nHeight, int32_t nDepth, float fLevelRange);

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nDepth = 0;
    float m_fLevelRange = 1.0f;
};

// A volume of normalised floats in memory (not owned; it outlives the
// object). Its samples are read exactly; its levels are the samples x 65535,
// rounded, limited to 0..1 first.
class MCFloatVolume final : public MCVolumeSource {
public:
    MCFloatVolume(const float* pVoxels, int32_t nWidth, int32_t nHeight, int32_t nDepth);

    const void* GetIdentity() const override { return m_pVoxels; }
    bool ReadLevels(int32_t z, uint16_t* pLevels) const override;
    bool ReadSamples(int32_t z, float* pSamples) const override;

private:
    const float* m_pVoxels;
};
