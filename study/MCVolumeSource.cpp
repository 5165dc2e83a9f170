/*
 * Reads a volume one slice at a time, either as 16-bit levels or as normalised floats. The base
 * class turns levels into floats by dividing by the level range. The in-memory float volume clamps
 * its floats into levels but copies its samples unchanged.
 */
#include "study/MCVolumeSource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

MCVolumeSource::MCVolumeSource(int32_t nWidth, int32_t nHeight, int32_t nDepth, float fLevelRange)
    : m_nWidth(std::max(nWidth, 0))
    , m_nHeight(std::max(nHeight, 0))
    , m_nDepth(std::max(nDepth, 0))
    , m_fLevelRange(std::max(fLevelRange, 1.0f))
{
}

bool MCVolumeSource::ReadSamples(int32_t z, float* pSamples) const
{
    const size_t nCount = GetSliceSize();
    // nothrow allocation, so running out of memory yields false with a zeroed slice instead of an
    // exception.
    std::unique_ptr<uint16_t[]> pLevels(new (std::nothrow) uint16_t[nCount]);
    if (!pLevels) {
        std::fill(pSamples, pSamples + nCount, 0.0f);
        return false;
    }
    const bool bRead = ReadLevels(z, pLevels.get());
    const float fRange = m_fLevelRange;
    // Example: with range 4095, level 4095 gives 1.0.
    for (size_t i = 0; i < nCount; ++i)
        pSamples[i] = float(pLevels[i]) / fRange;
    return bRead;
}

MCFloatVolume::MCFloatVolume(const float* pVoxels, int32_t nWidth, int32_t nHeight, int32_t nDepth)
    : MCVolumeSource(pVoxels ? nWidth : 0, pVoxels ? nHeight : 0, pVoxels ? nDepth : 0, 65535.0f)
    , m_pVoxels(pVoxels)
{
}

bool MCFloatVolume::ReadLevels(int32_t z, uint16_t* pLevels) const
{
    const size_t nCount = GetSliceSize();
    if (z < 0 || z >= GetDepth())
        return std::fill(pLevels, pLevels + nCount, uint16_t(0)), false;
    const float* pSlice = m_pVoxels + size_t(z) * nCount;
    for (size_t i = 0; i < nCount; ++i) {
        // NaN and anything below 0 give 0.
        const float v = pSlice[i] > 0.0f ? std::min(pSlice[i], 1.0f) : 0.0f;
        // Example: 0.5 gives 32767.5, which lround rounds away from zero to 32768.
        pLevels[i] = uint16_t(std::lround(v * 65535.0f));
    }
    return true;
}

bool MCFloatVolume::ReadSamples(int32_t z, float* pSamples) const
{
    const size_t nCount = GetSliceSize();
    if (z < 0 || z >= GetDepth())
        return std::fill(pSamples, pSamples + nCount, 0.0f), false;
    // Unlike the levels, samples are not clamped, so values outside 0..1 or NaN pass through.
    std::copy_n(m_pVoxels + size_t(z) * nCount, nCount, pSamples);
    return true;
}
