#pragma once

// The window/level state of a frame and of its layer: the current centre and
// width, their defaults and the bounds that a change must respect. The pixel
// description of a data set keeps the same eight values as a plain array
// (CPixelModule::GetWindowValue, indexed by WindowIndex).

#include <cstdint>

struct _MRAWIMAGE;

struct MCWindowLevel {
    int32_t m_nCenter = 128;
    int32_t m_nDefaultCenter = 128;
    int32_t m_nLowestCenter = 0;
    int32_t m_nHighestCenter = 255;
    int32_t m_nWidth = 256;
    int32_t m_nDefaultWidth = 256;
    int32_t m_nLowestWidth = 0;
    int32_t m_nHighestWidth = 256;

    // The state a frame takes from its image: centre and width (and their
    // defaults) from the block's window, the centre bounded by the block's value
    // range, the width by 1 .. 2 * (max - min) + 1. Without a block: the defaults.
    static MCWindowLevel FromImage(const _MRAWIMAGE* block);

    friend bool operator==(const MCWindowLevel&, const MCWindowLevel&) = default;
};
