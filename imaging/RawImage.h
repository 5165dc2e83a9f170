#pragma once

// The raw image block: one malloc allocation (or a block of a series' frame
// arena) holding a packed 50-byte header, a palette (8 bits, always 256 entries) or a colour lookup table (16
// bits, entry count from the header), then the pixels, top-down, rows packed without padding. Every decoded
// frame and every computed image is held in one. Pixels are R, G, B (and a fourth byte at 32 bits), the
// reverse of a DIB's byte order.
//
// Every function here accepts a null block and then returns null, 0 or false; each
// returned block is new and owned by the caller; sources are never changed. Widths
// and heights must be positive and the whole block must fit kMaxImageBytes, or no
// block is made.

#include "platform/Memory.h"

#include <cstddef>
#include <cstdint>

enum RawImageKind : int32_t {
    kRawGray8 = 0, // 8 bits with a palette (the grey ramp unless replaced)
    kRawPalette8 = 1, // 8 bits with the palette of a colour reduction
    kRawGray16 = 2, // 16-bit grey, signed or unsigned
    kRawPalette16 = 3, // 16-bit indices into the lookup table after the header
    kRawRgb24 = 4,
    kRawRgb32 = 5,
};

#pragma pack(push, 1)
struct _MRAWIMAGE {
    int32_t nWidth;
    int32_t nHeight;
    uint8_t nBitsPerPixel; // 8, 16, 24 or 32
    uint8_t nReserved1;
    uint8_t bSigned; // 1 when 16-bit samples are two's complement
    uint8_t nReserved2;
    int32_t nKind; // RawImageKind
    uint16_t nReserved3;
    uint32_t nDataSize; // width * height * bits / 8 at creation; informational only
    int32_t nWindowCenter;
    int32_t nWindowWidth;
    int32_t nMinValue;
    int32_t nMaxValue;
    int32_t nPaletteEntries;
    double dAspectRatio; // always 0.0
};
#pragma pack(pop)

static_assert(sizeof(_MRAWIMAGE) == 50);
static_assert(offsetof(_MRAWIMAGE, nWidth) == 0 && offsetof(_MRAWIMAGE, nHeight) == 4);
static_assert(offsetof(_MRAWIMAGE, nBitsPerPixel) == 8 && offsetof(_MRAWIMAGE, nReserved1) == 9);
static_assert(offsetof(_MRAWIMAGE, bSigned) == 10 && offsetof(_MRAWIMAGE, nReserved2) == 11);
static_assert(offsetof(_MRAWIMAGE, nKind) == 12 && offsetof(_MRAWIMAGE, nReserved3) == 16);
static_assert(offsetof(_MRAWIMAGE, nDataSize) == 18 && offsetof(_MRAWIMAGE, nWindowCenter) == 22);
static_assert(offsetof(_MRAWIMAGE, nWindowWidth) == 26 && offsetof(_MRAWIMAGE, nMinValue) == 30);
static_assert(offsetof(_MRAWIMAGE, nMaxValue) == 34 && offsetof(_MRAWIMAGE, nPaletteEntries) == 38);
static_assert(offsetof(_MRAWIMAGE, dAspectRatio) == 42);

class MCFrameArena;

// The owner of a raw image block: free() for a block allocated on its own, the
// arena's release for a block of a series' frame arena (imaging/FrameArena.h).
// Blocks from malloc convert from MMallocPtr.
struct MRawImageDeleter {
    MCFrameArena* pArena = nullptr;
    std::size_t nBytes = 0; // arena blocks only

    MRawImageDeleter() = default;
    MRawImageDeleter(MFreeDeleter) noexcept { }
    MRawImageDeleter(MCFrameArena* pFrom, std::size_t nBlockBytes) noexcept
        : pArena(pFrom)
        , nBytes(nBlockBytes)
    {
    }
    void operator()(_MRAWIMAGE* block) const noexcept;
};

using MRawImagePtr = std::unique_ptr<_MRAWIMAGE, MRawImageDeleter>;

constexpr uint32_t kRawImageHeaderSize = 50;
constexpr uint32_t kRawImagePaletteEntries = 256;
constexpr uint32_t kRawImagePaletteBytes = 1024;
constexpr uint32_t kRawImage8DataOffset = kRawImageHeaderSize + kRawImagePaletteBytes; // 1074

// Start of the pixels: 1074 for 8 bits, 50 + 4 * entry count for 16 bits, else 50.
std::size_t GetRawImageDataOffset(const _MRAWIMAGE* image);
// Data offset + width * height * bits / 8, computed from the header fields.
std::size_t GetRawImageSize(const _MRAWIMAGE* image);
uint8_t* GetRawImagePixels(_MRAWIMAGE* image);
const uint8_t* GetRawImagePixels(const _MRAWIMAGE* image);
// The palette (8 bits) or lookup table (16 bits) right after the header: R, G, B, 0.
uint8_t* GetRawImagePalette(_MRAWIMAGE* image);
const uint8_t* GetRawImagePalette(const _MRAWIMAGE* image);

// Blank blocks. 8: kind 0, grey ramp, 256 entries, window 128/256, range 0..255.
// 16: kind 2, unsigned, window, range and entries 0, every pixel the low 16 bits of
// fill. 24/32: kind 4/5, window 128/256, range 0..255. Pixels are 0 unless filled.
MRawImagePtr CreateRawImage8(int32_t width, int32_t height);
MRawImagePtr CreateRawImage16(int32_t width, int32_t height, int32_t fill);
MRawImagePtr CreateRawImage24(int32_t width, int32_t height);
MRawImagePtr CreateRawImage32(int32_t width, int32_t height);
// One of the four above by depth (fill only counts at 16 bits); null for other depths.
MRawImagePtr CreateRawImage(int32_t width, int32_t height, int bits, int32_t fill);

// The lowest and highest sample of a 16-bit block, as its signed flag reads them.
struct MSampleRange {
    int32_t nLowest = 0;
    int32_t nHighest = 0;
};

// A frame's block built in place: CreateRawImageForFrame allocates it (from the
// arena while it has room, when one is given) with the geometry set and the
// pixels left unwritten, the caller writes every pixel,
// and FinishRawImageFrame then sets what CreateRawImageFromPixels sets after
// copying (kind, signed flag, window, range, grey ramp). A 16-bit block's range
// comes from pRange when the caller found it while writing, else from a scan.
MRawImagePtr CreateRawImageForFrame(int32_t width, int32_t height, int bits, MCFrameArena* pArena = nullptr);
void FinishRawImageFrame(
    _MRAWIMAGE* block, bool isSigned, int32_t windowCenter, int32_t windowWidth, const MSampleRange* pRange);

// A block from frame pixels (null pixels give zero pixels, except at 16 bits where
// they are required). Depths other than 8, 16, 24 and 32 (1..255) get kind 0 and
// bits / 8 bytes per pixel. A window of centre 0 and width 0 is derived.
MRawImagePtr CreateRawImageFromPixels(const void* pixels, int32_t width, int32_t height, int bits,
    bool isSigned, int32_t windowCenter, int32_t windowWidth);
// A 16-bit block of LUT indices: kind 3 with a LUT of lutEntries (R, G, B) entries, or
// with no entries an unsigned grey block (kind 2) with its window derived.
MRawImagePtr CreateRawImageFromLut(const uint16_t* pixels, int32_t width, int32_t height, int32_t lutEntries,
    const uint8_t* red, const uint8_t* green, const uint8_t* blue);

MRawImagePtr CopyRawImage(const _MRAWIMAGE* image);
MRawImagePtr CopyRawImage(const _MRAWIMAGE* image, std::size_t* size);

// Colour tests. IsColor: above 16 bits; at 16 bits kind 1 or 3; below, any palette
// entry with unequal components. HasColorPalette: only 8-bit blocks with such an
// entry. IsPaletteColor: 8 bits the palette test, other depths kind 1 or 3.
bool RawImageIsColor(const _MRAWIMAGE* image);
bool RawImageHasColorPalette(const _MRAWIMAGE* image);
bool RawImageIsPaletteColor(const _MRAWIMAGE* image);

// Sets min and max in place: 16-bit grey blocks from their samples (unsigned: the
// maximum at least 255, and min 0 when it is exactly 255); every other block 0 and 255.
void ComputeRawImageMinMax(_MRAWIMAGE* image);

// A blank block of a new size derived from a source: same depth, kind, entry count,
// window, palette or LUT; signed flag only at 16 bits. Null for other depths.
MRawImagePtr CreateDerivedRawImage(const _MRAWIMAGE* source, int32_t width, int32_t height);
// After the pixels of a derived block are written: min and max recomputed, the
// source's window set again.
void FinishDerivedRawImage(_MRAWIMAGE* derived, const _MRAWIMAGE* source);

// The source on a canvas of a new size: the top-left overlap is copied, the rest is
// the fill (8: low byte, 16: low 16 bits, 24: bytes 0, 1, 2 as R, G, B, 32: all four
// bytes) or 0 when the fill's relevant bytes are all 0.
MRawImagePtr ResizeRawImageCanvas(const _MRAWIMAGE* image, int32_t width, int32_t height, uint32_t fill);

// A copy of target with every pixel (y, x) of pasted at (y, column + x). The pasted
// block must have the target's depth and fit (null otherwise).
MRawImagePtr PasteRawImage(const _MRAWIMAGE* target, const _MRAWIMAGE* pasted, int32_t column);
