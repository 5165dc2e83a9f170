#pragma once

// Colour-map index of an image or a frame layer: which 256-entry palette shows the
// 8-bit levels of a grey image after window/level.

#include <cstdint>

enum ColorMap : int32_t {
    kColorMapNone = -1, // an 8-bit image keeps its own palette where the renderer allows it
    kColorMapGray = 7, // the grey ramp, the value every image starts with
};
