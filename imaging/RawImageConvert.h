#pragma once

// Depth conversions of raw image blocks. Each result is made by the blank creator of
// its depth (with that creator's kind and window), has the signed flag 0 and its
// min and max recomputed. 16-bit grey samples map to 8 bits through the block's own
// window (RawImageWindowRange); 16-bit LUT indices at or above the entry count take
// the last entry. Null blocks and unsupported depths give null.

#include "imaging/RawImage.h"

MRawImagePtr ConvertRawImage8To24(const _MRAWIMAGE* image);
MRawImagePtr ConvertRawImage16To24(const _MRAWIMAGE* image);
MRawImagePtr ConvertRawImage32To24(const _MRAWIMAGE* image);
MRawImagePtr ConvertRawImage16To8(const _MRAWIMAGE* image);
// 24 and 32 bits through the grey table; an 8-bit block is copied (its palette
// replaced by the grey ramp when it held colours); a 16-bit block is copied unchanged.
MRawImagePtr ConvertRawImageToGray8(const _MRAWIMAGE* image);
// 24 or 32 bits to an 8-bit block of kind 1: the exact colours when there are at most
// 256 of them, otherwise the 256 most popular 4-bit-per-channel bins.
MRawImagePtr ReduceRawImageColors(const _MRAWIMAGE* image);
// 8 bits: a copy; 16: ConvertRawImage16To8; 24 and 32: ReduceRawImageColors; then
// all 256 palette entries are overwritten by the given 1024 bytes (R, G, B, 0).
MRawImagePtr ConvertRawImageTo8Bit(const _MRAWIMAGE* image, const uint8_t* palette);
