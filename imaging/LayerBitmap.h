#pragma once

// Rendering of a frame layer's image into its 24-bit display bitmap through the
// layer's window/level (LayerWindowRange), inversion (MONOCHROME1) and the
// image's colour map. The bitmap is a QImage in Format_BGR888: each pixel is
// stored blue, green, red, rows top-down like the image.
//
// Each pixel costs one table lookup: 8-, 24- and 32-bit images go through a
// 256-entry level table, 16-bit grey images through a table over every 16-bit
// sample pattern built from the levels of the image's value range.

#include <QImage>

#include <cstdint>
#include <optional>

class MCImage;

// The image rendered:
//   8 bits      level of each value, inverted as asked, shown through the colour map
//               (the image's own palette is not used);
//   16 bits LUT each value selects its lookup-table entry; R, G, B each through the
//               level table, never inverted (values beyond the table take its last
//               entry);
//   16 bits     each sample (signed or unsigned by the block) limited to the block's
//               value range, its level inverted as asked and shown through the colour
//               map; a padding value inside that range is black and never inverted;
//   24, 32 bits R, G, B each through the level table, inverted as asked;
//   other       a black bitmap.
// A null QImage for an image without a usable block, a 16-bit grey image whose
// maximum is below its minimum, or when memory runs out.
QImage RenderLayerBitmap(const MCImage& image, bool invert, std::optional<int32_t> padding = std::nullopt);
