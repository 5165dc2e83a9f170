#pragma once

// Size limits shared by the raw image blocks and the packed DIBs. Every size is
// computed in 64 bits and refused when it does not fit the 32-bit size fields the
// blocks carry (and the int arithmetic of their users), so a corrupt width or height
// can neither wrap an allocation nor reach a division by zero.

#include <cstdint>

// Largest block (header, palette and pixels) that is ever allocated.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu;

// Most entries a 16-bit colour lookup table can have (one per 16-bit index).
constexpr int32_t kMaxLutEntries = 65536;

// Bytes of `rows` rows of `rowBytes` bytes after `headerBytes` bytes; 0 when any
// part is not positive (rows, row bytes) or the total exceeds kMaxImageBytes.
constexpr uint64_t CheckedImageBytes(uint64_t headerBytes, int64_t rowBytes, int64_t rows)
{
    if (rowBytes <= 0 || rows <= 0 || rowBytes > int64_t(kMaxImageBytes) || rows > int64_t(kMaxImageBytes))
        return 0;
    const uint64_t pixels = uint64_t(rowBytes) * uint64_t(rows);
    if (pixels > kMaxImageBytes || headerBytes > kMaxImageBytes - pixels)
        return 0;
    return headerBytes + pixels;
}
