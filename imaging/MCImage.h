#pragma once

// One image: owns one raw image block (imaging/RawImage.h), its total size and a
// colour-map index. Copies are deep. Operations that replace the block recompute the
// size from the new header (0 without a block).

#include "imaging/ColorMap.h"
#include "imaging/RawImage.h"

#include <cstdint>
#include <memory>

// Methods of MCImage::Resize.
enum RawResizeMethod : int {
    kResizeNearest = 0,
    kResizeBilinear = 1,
    kResizeBicubic = 2,
};

class MCImage {
public:
    // From frame pixels (copied; null gives zero pixels, except at 16 bits where the
    // image then has no block). A window of 0 and 0 is derived from the samples.
    MCImage(const void* pixels, int32_t width, int32_t height, int bits, bool isSigned, int32_t windowCenter,
        int32_t windowWidth);
    // From 16-bit LUT indices with a lookup table of lutEntries entries (none: grey).
    MCImage(const uint16_t* pixels, int32_t width, int32_t height, int32_t lutEntries, const uint8_t* red,
        const uint8_t* green, const uint8_t* blue);
    // Takes ownership of a block (or none).
    explicit MCImage(MRawImagePtr block);
    MCImage(const MCImage& other);
    MCImage& operator=(const MCImage&) = delete;
    virtual ~MCImage();

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    uint8_t* GetPixels();
    const uint8_t* GetPixels() const;
    bool HasColorPalette() const;

    _MRAWIMAGE* GetRawImage() { return m_pRawImage.get(); }
    const _MRAWIMAGE* GetRawImage() const { return m_pRawImage.get(); }
    uint32_t GetSize() const { return m_nSize; }
    // The frame arena that handed the block out; null for a block of its own
    // (tests).
    const MCFrameArena* GetFrameArena() const { return m_pRawImage.get_deleter().pArena; }
    int32_t GetColorMap() const { return m_nColorMap; }
    void SetColorMap(int32_t colorMap) { m_nColorMap = colorMap; }
    // Replaces the block (the old one is released) and recomputes the size.
    void SetRawImage(MRawImagePtr block);

    // 8 bits via the palette, 16 via the window or the LUT, 32 by dropping the fourth
    // byte. Returns the new size; a 24-bit image returns its size unchanged; 0 (image
    // unchanged) without a block, for other depths or when the conversion fails.
    uint32_t ConvertTo24Bit();
    // ConvertRawImageTo8Bit with this 256-entry palette (1024 bytes R, G, B, 0).
    // True when it succeeded; on failure the image keeps its block.
    bool ConvertTo8Bit(const uint8_t* palette);
    // ResizeRawImageCanvas; on failure the image keeps its block.
    bool ResizeCanvas(int32_t width, int32_t height, uint32_t fill);
    // PasteRawImage of other at this column; on failure the image keeps its block.
    bool PasteAt(const MCImage& other, int32_t column);
    // Resamples the block by a RawResizeMethod; any failure or another method leaves
    // the image without a block and returns false.
    bool Resize(int32_t width, int32_t height, int method);

private:
    MRawImagePtr m_pRawImage;
    uint32_t m_nSize = 0;
    int32_t m_nColorMap = kColorMapGray;
};

// A blank image: CreateRawImage8, 16 (with fill), 24 or 32 by bits; null for other
// depths or when the block cannot be made.
std::unique_ptr<MCImage> CreateImage(int32_t width, int32_t height, int bits, int32_t fill);
