#pragma once

// One packed DIB (imaging/Dib.h) and its size. Built from a .bmp file, from a QImage
// (the platform's bitmap) or by rendering an MCImage through window/level, inversion
// and a colour map; converts to 24 or 32 bits and places itself on a canvas.

#include "imaging/Dib.h"

#include <QString>

#include <cstdint>

class MCImage;
class QImage;

// The two ways of rendering an image into a bitmap.
enum class BitmapRendering {
    // For showing: an 8-bit image with a colour palette keeps its colours, and its
    // own palette is shown unless the image has a colour map; 8 or 24 bits.
    kDisplay,
    // For drawing over: every 8-bit image is windowed and coloured by the colour map;
    // always converted to 32 bits.
    kDrawing,
};

class MCBitmap {
public:
    MCBitmap() = default;
    // Reads a .bmp file (ReadBmpFile); a top-down picture is turned bottom-up. No DIB
    // when the file cannot be opened or read.
    explicit MCBitmap(const QString& path);
    // A 24-bit copy of a QImage; no DIB for a null image.
    explicit MCBitmap(const QImage& image);
    // The image rendered through its window (BitmapWindowRange), inverted when asked
    // (MONOCHROME1) and coloured by its colour map (GetColorMapTable).
    MCBitmap(const MCImage& image, bool invert, BitmapRendering form = BitmapRendering::kDisplay);
    MCBitmap(const MCBitmap&) = delete;
    MCBitmap& operator=(const MCBitmap&) = delete;
    MCBitmap(MCBitmap&&) noexcept = default;
    MCBitmap& operator=(MCBitmap&&) noexcept = default;
    virtual ~MCBitmap();

    // Replace the DIB by its 24- or 32-bit conversion and return the new size; a DIB
    // already at that depth is kept (at 32 bits: normalised). 0 and the DIB kept when
    // there is none, the depth is another one or the conversion fails.
    uint32_t ConvertTo24Bit();
    uint32_t ConvertTo32Bit();
    // Replaces the DIB by ResizeDib (anchor 0..8, fill 0x00RRGGBB as byte 0 = blue);
    // the old DIB is released even when that fails. True when a DIB remains.
    bool Resize(int32_t width, int32_t height, int anchor, uint32_t fill);

    // First pixel byte, or null without a DIB (the test whether the bitmap holds one).
    uint8_t* GetBits();
    const uint8_t* GetBits() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const; // absolute
    int GetBitCount() const;
    uint8_t* GetDib() { return m_pDib.get(); }
    const uint8_t* GetDib() const { return m_pDib.get(); }
    uint32_t GetSize() const { return m_nSize; }
    // Replaces the DIB (the old one is released) and sets the size from it.
    void SetDib(MDibPtr dib);
    MDibPtr TakeDib();

private:
    MDibPtr m_pDib;
    uint32_t m_nSize = 0;
};

// The DIB of an image rendered through window/level, inversion and colour map; null
// for an image without a block, other depths or when memory runs out.
MDibPtr RenderImageToDib(const MCImage& image, bool invert, BitmapRendering form);
