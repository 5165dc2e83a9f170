#pragma once

// Packed device-independent bitmaps (DIBs): one malloc allocation holding a bitmap
// header, the colour table (B, G, R, 0 entries), for BI_BITFIELDS 12 bytes of colour
// masks, then the rows, each padded to a multiple of 4 bytes. Row 0 in storage is
// the bottom row of the picture unless the height is negative (top-down). The DIBs
// made here are bottom-up with a 40-byte info header. This is the in-memory form the
// view, printing and export hand pictures around in.
//
// Functions take a DIB by pointer, accept null (then give 0 or null) and return new
// DIBs owned by the caller; sources are never changed. A DIB handed in must be whole:
// made here or by ReadBmpFile (imaging/BmpFile.h), which checks every size first.

#include "platform/Memory.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct MBitmapFileHeader {
    uint16_t nType; // "BM"
    uint32_t nSize;
    uint16_t nReserved1;
    uint16_t nReserved2;
    uint32_t nOffBits;
};

struct MBitmapInfoHeader {
    uint32_t nSize;
    int32_t nWidth;
    int32_t nHeight; // negative: rows top-down
    uint16_t nPlanes;
    uint16_t nBitCount;
    uint32_t nCompression;
    uint32_t nSizeImage;
    int32_t nXPelsPerMeter;
    int32_t nYPelsPerMeter;
    uint32_t nClrUsed;
    uint32_t nClrImportant;
};

struct MBitmapCoreHeader {
    uint32_t nSize;
    uint16_t nWidth;
    uint16_t nHeight;
    uint16_t nPlanes;
    uint16_t nBitCount;
};
#pragma pack(pop)

static_assert(sizeof(MBitmapFileHeader) == 14);
static_assert(offsetof(MBitmapFileHeader, nSize) == 2 && offsetof(MBitmapFileHeader, nReserved1) == 6);
static_assert(offsetof(MBitmapFileHeader, nReserved2) == 8 && offsetof(MBitmapFileHeader, nOffBits) == 10);
static_assert(sizeof(MBitmapInfoHeader) == 40);
static_assert(offsetof(MBitmapInfoHeader, nWidth) == 4 && offsetof(MBitmapInfoHeader, nHeight) == 8);
static_assert(offsetof(MBitmapInfoHeader, nPlanes) == 12 && offsetof(MBitmapInfoHeader, nBitCount) == 14);
static_assert(
    offsetof(MBitmapInfoHeader, nCompression) == 16 && offsetof(MBitmapInfoHeader, nSizeImage) == 20);
static_assert(
    offsetof(MBitmapInfoHeader, nXPelsPerMeter) == 24 && offsetof(MBitmapInfoHeader, nYPelsPerMeter) == 28);
static_assert(
    offsetof(MBitmapInfoHeader, nClrUsed) == 32 && offsetof(MBitmapInfoHeader, nClrImportant) == 36);
static_assert(sizeof(MBitmapCoreHeader) == 12);
static_assert(offsetof(MBitmapCoreHeader, nHeight) == 6 && offsetof(MBitmapCoreHeader, nBitCount) == 10);

enum DibCompression : uint32_t {
    kDibRgb = 0,
    kDibRle8 = 1,
    kDibRle4 = 2,
    kDibBitfields = 3,
    kDibJpeg = 4,
    kDibPng = 5,
};

using MDibPtr = MMallocPtr<uint8_t>;

// What the header of a DIB says, for either header form.
struct MDibInfo {
    uint32_t nHeaderSize = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0; // absolute
    bool bTopDown = false;
    int nBitCount = 0;
    uint32_t nCompression = kDibRgb;
    uint32_t nColors = 0; // colour-table entries
    uint32_t nColorBytes = 0; // 3 per entry for a core header, else 4
    uint32_t nStride = 0;
    std::size_t nBitsOffset = 0; // header + colour table (+ 12 for BI_BITFIELDS)
};

// False for null or a header that is neither a core header (12) nor an info header (>= 40).
bool GetDibInfo(const uint8_t* dib, MDibInfo* info);

// Bytes per row rounded up to 4: 4, 8, 16, 24 and 32 bits; 0 for any other bit count.
uint32_t GetDibRowStride(const uint8_t* dib);
// Header + colour table + |height| * stride (+ 12 for BI_BITFIELDS).
std::size_t GetDibSize(const uint8_t* dib);
uint8_t* GetDibBits(uint8_t* dib);
const uint8_t* GetDibBits(const uint8_t* dib);
int32_t GetDibWidth(const uint8_t* dib);
int32_t GetDibHeight(const uint8_t* dib); // absolute
int GetDibBitCount(const uint8_t* dib);

// Stride of a row of `width` pixels at `bits`; 0 for unsupported bit counts.
uint32_t DibRowStride(int64_t width, int bits);

// Storage row of picture row y (0 = top) of a DIB described by info.
const uint8_t* GetDibPictureRow(const uint8_t* dib, const MDibInfo& info, int32_t y);
uint8_t* GetDibPictureRow(uint8_t* dib, const MDibInfo& info, int32_t y);

// Blank bottom-up DIBs with a 40-byte header: 4 bits with 16 colour-table entries,
// 8 bits with the grey ramp (256 entries), 16, 24, 32 bits without. The colour table
// of CreateDib4 and all pixels are 0. Null for non-positive or oversized sizes.
MDibPtr CreateDib4(int32_t width, int32_t height);
MDibPtr CreateDib8(int32_t width, int32_t height);
MDibPtr CreateDib16(int32_t width, int32_t height);
MDibPtr CreateDib24(int32_t width, int32_t height);
MDibPtr CreateDib32(int32_t width, int32_t height);
MDibPtr CreateDib(int bits, int32_t width, int32_t height);

MDibPtr CopyDib(const uint8_t* dib);
// A copy with the rows in reverse storage order, header unchanged.
MDibPtr FlipDib(const uint8_t* dib);
// The picture rectangle (left, top, width, height; top first) as a new bottom-up DIB
// of the same depth (4, 8, 16, 24, 32), cut where it passes the right or bottom edge.
// Null when the origin lies outside the picture or the size is not positive.
MDibPtr CropDib(const uint8_t* dib, int32_t left, int32_t top, int32_t width, int32_t height);

// Colour-table entry (B, G, R, 0) of an index of a palette DIB; black for indices
// beyond its table.
void GetDibColor(const uint8_t* dib, const MDibInfo& info, uint32_t index, uint8_t bgr0[4]);
