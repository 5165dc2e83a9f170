/*
 * Creates, copies, measures and derives raw image blocks: a header, then an optional palette or
 * LUT, then packed pixels. The creators go through AllocateBlock, which sizes the block with
 * DataOffsetFor and sets the geometry; each creator then fills in kind, window and range. The
 * accessors compute offsets from the header alone, so a block's nBitsPerPixel and nPaletteEntries
 * must keep matching the way it was allocated. Derived images pair CreateDerivedRawImage with
 * FinishDerivedRawImage around the caller's pixel writing.
 */
#include "imaging/RawImage.h"

#include "imaging/FrameArena.h"
#include "imaging/ImageLimits.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsBlockDepth(int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Example: 16 bits with 10 LUT entries puts the pixels at 50 + 40 = 90. A negative entry count
// counts as 0.
uint64_t DataOffsetFor(int bits, int64_t entries)
{
    if (bits == 8)
        return kRawImage8DataOffset;
    if (bits == 16)
        return kRawImageHeaderSize + 4 * uint64_t(std::max<int64_t>(entries, 0));
    return kRawImageHeaderSize;
}

// One allocation for a block of this geometry with its header fields set to the
// geometry and everything else 0, the pixels too unless bZeroPixels is false
// (the caller writes every one of them). Null when the geometry is not
// positive, too large or memory runs out.
MRawImagePtr AllocateBlock(int32_t width, int32_t height, int bits, int32_t entries, bool bZeroPixels = true,
    MCFrameArena* pArena = nullptr)
{
    // Only 8- and 16-bit blocks may carry entries. Depths up to 255 are accepted, so that odd
    // depths from CreateRawImageFromPixels still get a block.
    if (bits < 1 || bits > 255 || entries < 0 || entries > kMaxLutEntries
        || (bits != 16 && entries != 0 && bits != 8))
        return nullptr;
    // Integer division: 12 bits gives 1 byte per pixel, and 4 bits gives 0.
    const int64_t bytesPerPixel = bits / 8;
    const uint64_t offset = DataOffsetFor(bits, entries);
    uint64_t total;
    if (bytesPerPixel == 0) {
        // Depths below 8 bits carry no pixel bytes at all.
        if (width <= 0 || height <= 0)
            return nullptr;
        total = offset;
    } else {
        total = CheckedImageBytes(offset, int64_t(width) * bytesPerPixel, height);
    }
    // Zero is the failure value, because a real block is never smaller than its 50-byte header.
    if (total == 0)
        return nullptr;
    // Arena blocks come zeroed; a block that does not fit is allocated alone.
    MRawImagePtr block = pArena != nullptr ? pArena->Allocate(size_t(total)) : nullptr;
    if (!block) {
        block = MallocBlock<_MRAWIMAGE>(total);
        if (!block)
            return nullptr;
        // Without bZeroPixels, only the header and palette/LUT area is cleared, and the pixel
        // bytes keep whatever malloc left there.
        std::memset(block.get(), 0, bZeroPixels ? total : offset);
    }
    block->nWidth = width;
    block->nHeight = height;
    block->nBitsPerPixel = static_cast<uint8_t>(bits);
    block->nPaletteEntries = entries;
    // nDataSize counts pixel bytes only. For example, 10 x 10 at 8 bits gives 1174 - 1074 = 100.
    block->nDataSize = static_cast<uint32_t>(total - offset);
    return block;
}

void WriteGrayRamp(uint8_t* palette)
{
    for (int i = 0; i < 256; ++i) {
        // Entry i is (i, i, i, 0), so an 8-bit value is shown as its own grey level.
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
        palette[4 * i + 3] = 0;
    }
}

bool PaletteHasColor(const uint8_t* palette)
{
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 * i;
        // The fourth byte is ignored. A single entry with unequal R, G, B makes the palette count
        // as colour.
        if (e[0] != e[1] || e[1] != e[2] || e[0] != e[2])
            return true;
    }
    return false;
}

size_t PixelCount(const _MRAWIMAGE* image)
{
    const int32_t width = image->nWidth, height = image->nHeight; // copies: packed fields
    return size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
}

// Range of 16-bit grey samples, starting from the given values.
void ScanSamples(const uint8_t* pixels, size_t count, bool isSigned, int32_t& minValue, int32_t& maxValue)
{
    // Starting from the caller's values lets the caller choose the seeds. With a count of 0, the
    // seeds come back unchanged.
    int32_t lo = minValue, hi = maxValue;
    if (isSigned) {
        const int16_t* s = reinterpret_cast<const int16_t*>(pixels);
        for (size_t i = 0; i < count; ++i) {
            lo = std::min<int32_t>(lo, s[i]);
            hi = std::max<int32_t>(hi, s[i]);
        }
    } else {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(pixels);
        for (size_t i = 0; i < count; ++i) {
            lo = std::min<int32_t>(lo, s[i]);
            hi = std::max<int32_t>(hi, s[i]);
        }
    }
    minValue = lo;
    maxValue = hi;
}

// The range of a 16-bit block; unsigned blocks take the range rule of the
// frame constructors: a maximum below 255 gives 0..255, a maximum of exactly
// 255 gives minimum 0.
void SetRange16(_MRAWIMAGE* block, bool isSigned, int32_t lo, int32_t hi)
{
    if (!isSigned) {
        // Example: unsigned 0..100 becomes 0..255, 30..255 becomes 0..255, and 30..4000 stays as
        // found. Signed ranges are kept as scanned.
        if (hi < 255) {
            lo = 0;
            hi = 255;
        } else if (hi == 255) {
            lo = 0;
        }
    }
    block->nMinValue = lo;
    block->nMaxValue = hi;
}

void ScanUnsigned16(_MRAWIMAGE* block)
{
    // With the seeds 65535/0, any sample replaces both. An empty block ends as 65535..0, which
    // SetRange16 turns into 0..255.
    int32_t lo = 65535, hi = 0;
    ScanSamples(GetRawImagePixels(block), PixelCount(block), false, lo, hi);
    SetRange16(block, false, lo, hi);
}

void DeriveWindowFromRange(_MRAWIMAGE* block)
{
    // A window already set (either value non-zero) is kept; only 0/0 is replaced.
    if (block->nWindowCenter != 0 || block->nWindowWidth != 0)
        return;
    const int32_t lo = block->nMinValue, hi = block->nMaxValue;
    // Example: the range 0..255 gives width 256 and centre 0 + 127 + 1 = 128, the window the 8-bit
    // creators set.
    block->nWindowWidth = hi - lo + 1;
    block->nWindowCenter = lo + (hi - lo) / 2 + 1;
}

} // namespace

std::size_t GetRawImageDataOffset(const _MRAWIMAGE* image)
{
    return image ? DataOffsetFor(image->nBitsPerPixel, image->nPaletteEntries) : 0;
}

std::size_t GetRawImageSize(const _MRAWIMAGE* image)
{
    if (!image)
        return 0;
    // Example: 512 x 512 at 16 bits without a LUT gives 50 + 262144 * 2 = 524338 bytes.
    return GetRawImageDataOffset(image) + PixelCount(image) * (image->nBitsPerPixel / 8);
}

uint8_t* GetRawImagePixels(_MRAWIMAGE* image)
{
    return image ? reinterpret_cast<uint8_t*>(image) + GetRawImageDataOffset(image) : nullptr;
}

const uint8_t* GetRawImagePixels(const _MRAWIMAGE* image)
{
    return image ? reinterpret_cast<const uint8_t*>(image) + GetRawImageDataOffset(image) : nullptr;
}

uint8_t* GetRawImagePalette(_MRAWIMAGE* image)
{
    // The pointer is relative to the header at every depth. For 24- and 32-bit blocks it points at
    // the first pixel.
    return image ? reinterpret_cast<uint8_t*>(image) + kRawImageHeaderSize : nullptr;
}

const uint8_t* GetRawImagePalette(const _MRAWIMAGE* image)
{
    return image ? reinterpret_cast<const uint8_t*>(image) + kRawImageHeaderSize : nullptr;
}

MRawImagePtr CreateRawImage8(int32_t width, int32_t height)
{
    // The zeroed allocation already leaves nMinValue and bSigned at 0, so only the non-zero fields
    // are set.
    auto block = AllocateBlock(width, height, 8, kRawImagePaletteEntries);
    if (!block)
        return nullptr;
    block->nKind = kRawGray8;
    block->nWindowCenter = 128;
    block->nWindowWidth = 256;
    block->nMaxValue = 255;
    WriteGrayRamp(GetRawImagePalette(block.get()));
    return block;
}

MRawImagePtr CreateRawImage16(int32_t width, int32_t height, int32_t fill)
{
    auto block = AllocateBlock(width, height, 16, 0);
    if (!block)
        return nullptr;
    block->nKind = kRawGray16;
    // Only the low 16 bits of fill are kept, so -1 fills with 65535. A fill of 0 skips the write,
    // because the block is already zeroed.
    const uint16_t value = static_cast<uint16_t>(fill);
    if (value != 0)
        std::fill_n(
            reinterpret_cast<uint16_t*>(GetRawImagePixels(block.get())), PixelCount(block.get()), value);
    return block;
}

static MRawImagePtr CreateRawImageColor(int32_t width, int32_t height, int bits)
{
    auto block = AllocateBlock(width, height, bits, 0);
    if (!block)
        return nullptr;
    block->nKind = bits == 24 ? kRawRgb24 : kRawRgb32;
    block->nWindowCenter = 128;
    block->nWindowWidth = 256;
    block->nMaxValue = 255;
    return block;
}

MRawImagePtr CreateRawImage24(int32_t width, int32_t height)
{
    return CreateRawImageColor(width, height, 24);
}

MRawImagePtr CreateRawImage32(int32_t width, int32_t height)
{
    return CreateRawImageColor(width, height, 32);
}

MRawImagePtr CreateRawImage(int32_t width, int32_t height, int bits, int32_t fill)
{
    switch (bits) {
    case 8:
        return CreateRawImage8(width, height);
    case 16:
        return CreateRawImage16(width, height, fill);
    case 24:
        return CreateRawImage24(width, height);
    case 32:
        return CreateRawImage32(width, height);
    default:
        return nullptr;
    }
}

MRawImagePtr CreateRawImageForFrame(int32_t width, int32_t height, int bits, MCFrameArena* pArena)
{
    // 8-bit frames still reserve the 256-entry palette, which FinishRawImageFrame writes later.
    // Until then the pixels are whatever the allocation held.
    return AllocateBlock(width, height, bits, bits == 8 ? kRawImagePaletteEntries : 0, false, pArena);
}

void FinishRawImageFrame(
    _MRAWIMAGE* block, bool isSigned, int32_t windowCenter, int32_t windowWidth, const MSampleRange* pRange)
{
    if (!block)
        return;
    const int bits = block->nBitsPerPixel;
    block->bSigned = isSigned ? 1 : 0;
    block->nWindowCenter = windowCenter;
    block->nWindowWidth = windowWidth;
    if (bits == 16) {
        block->nKind = kRawGray16;
        // Signed seeds 65535/-65535 lie outside the int16 range, so the first sample replaces
        // both.
        int32_t lo = 65535, hi = isSigned ? -65535 : 0;
        // The caller's range is used only when there are pixels. With none, the unsigned seeds
        // become 0..255 in SetRange16.
        if (pRange && PixelCount(block) > 0) {
            lo = pRange->nLowest;
            hi = pRange->nHighest;
        } else {
            ScanSamples(GetRawImagePixels(block), PixelCount(block), isSigned, lo, hi);
        }
        SetRange16(block, isSigned, lo, hi);
        // This must come after SetRange16, because the derived window reads nMinValue and
        // nMaxValue.
        DeriveWindowFromRange(block);
        return;
    }
    if (bits == 8) {
        block->nKind = kRawGray8;
        WriteGrayRamp(GetRawImagePalette(block));
    } else {
        // Other depths (for example 12 bits) are recorded as kind 0, and no palette is written for
        // them.
        block->nKind = bits == 24 ? kRawRgb24 : bits == 32 ? kRawRgb32 : kRawGray8;
    }
    block->nMinValue = 0;
    block->nMaxValue = 255;
    // Blocks other than 16-bit that have no window get 128/256, matching their 0..255 range.
    if (windowCenter == 0 && windowWidth == 0) {
        block->nWindowCenter = 128;
        block->nWindowWidth = 256;
    }
}

MRawImagePtr CreateRawImageFromPixels(const void* pixels, int32_t width, int32_t height, int bits,
    bool isSigned, int32_t windowCenter, int32_t windowWidth)
{
    // 16-bit blocks need source pixels, because their range is scanned from them. Other depths
    // accept null and keep zeroed pixels.
    if (bits == 16 && !pixels)
        return nullptr;
    // Passing !pixels as bZeroPixels clears the pixels only when nothing will be copied over them.
    auto block = AllocateBlock(width, height, bits, bits == 8 ? kRawImagePaletteEntries : 0, !pixels);
    if (!block)
        return nullptr;
    // This is 0 for depths below 8, so nothing is copied for them.
    const size_t pixelBytes = PixelCount(block.get()) * size_t(bits / 8);
    if (pixels && pixelBytes)
        std::memcpy(GetRawImagePixels(block.get()), pixels, pixelBytes);
    FinishRawImageFrame(block.get(), isSigned, windowCenter, windowWidth, nullptr);
    return block;
}

MRawImagePtr CreateRawImageFromLut(const uint16_t* pixels, int32_t width, int32_t height, int32_t lutEntries,
    const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    // The colour channels are required only when a LUT is asked for.
    if (!pixels || (lutEntries > 0 && (!red || !green || !blue)))
        return nullptr;
    auto block = AllocateBlock(width, height, 16, lutEntries);
    if (!block)
        return nullptr;
    std::memcpy(GetRawImagePixels(block.get()), pixels, PixelCount(block.get()) * 2);
    if (lutEntries > 0) {
        block->nKind = kRawPalette16;
        block->nWindowCenter = 128;
        block->nWindowWidth = 256;
        uint8_t* lut = GetRawImagePalette(block.get());
        for (int32_t i = 0; i < lutEntries; ++i) {
            // The fourth byte of each entry stays 0 from the zeroed allocation.
            lut[4 * i] = red[i];
            lut[4 * i + 1] = green[i];
            lut[4 * i + 2] = blue[i];
        }
    } else {
        block->nKind = kRawGray16;
        // The range is set before the window, because DeriveWindowFromRange reads it.
        ScanUnsigned16(block.get());
        DeriveWindowFromRange(block.get());
    }
    return block;
}

MRawImagePtr CopyRawImage(const _MRAWIMAGE* image, std::size_t* size)
{
    if (size)
        *size = 0;
    if (!image)
        return nullptr;
    // The size is recomputed from the header, so the copy holds header, palette/LUT and pixels,
    // allocated alone even when the source came from an arena.
    const size_t total = GetRawImageSize(image);
    auto copy = MallocBlock<_MRAWIMAGE>(total);
    if (!copy)
        return nullptr;
    std::memcpy(copy.get(), image, total);
    // *size is written only on success and stays 0 after a failure.
    if (size)
        *size = total;
    return copy;
}

MRawImagePtr CopyRawImage(const _MRAWIMAGE* image)
{
    return CopyRawImage(image, nullptr);
}

bool RawImageIsColor(const _MRAWIMAGE* image)
{
    if (!image)
        return false;
    if (image->nBitsPerPixel > 16)
        return true;
    if (image->nBitsPerPixel == 16)
        return image->nKind == kRawPalette8 || image->nKind == kRawPalette16;
    // An 8-bit block of kind 1 whose reduction palette is all grey reports false here.
    return image->nBitsPerPixel == 8 && PaletteHasColor(GetRawImagePalette(image));
}

bool RawImageHasColorPalette(const _MRAWIMAGE* image)
{
    return image && image->nBitsPerPixel == 8 && PaletteHasColor(GetRawImagePalette(image));
}

bool RawImageIsPaletteColor(const _MRAWIMAGE* image)
{
    if (!image)
        return false;
    if (image->nBitsPerPixel == 8)
        return PaletteHasColor(GetRawImagePalette(image));
    // A 24-bit block is therefore not palette colour, although RawImageIsColor calls it colour.
    return image->nKind == kRawPalette8 || image->nKind == kRawPalette16;
}

void ComputeRawImageMinMax(_MRAWIMAGE* image)
{
    if (!image)
        return;
    // LUT blocks hold indices rather than samples, so they get 0..255 like the 8-bit and RGB
    // blocks.
    if (image->nBitsPerPixel != 16 || image->nPaletteEntries != 0) {
        image->nMinValue = 0;
        image->nMaxValue = 255;
        return;
    }
    if (image->bSigned) {
        int32_t lo = 65535, hi = -65535;
        ScanSamples(GetRawImagePixels(image), PixelCount(image), true, lo, hi);
        image->nMinValue = lo;
        image->nMaxValue = hi;
        return;
    }
    int32_t lo = 65535, hi = 0;
    ScanSamples(GetRawImagePixels(image), PixelCount(image), false, lo, hi);
    // Example: unsigned 10..200 gives 0..255, and 10..900 stays 10..900. This matches SetRange16.
    hi = std::max(hi, 255);
    if (hi == 255)
        lo = 0;
    image->nMinValue = lo;
    image->nMaxValue = hi;
}

MRawImagePtr CreateDerivedRawImage(const _MRAWIMAGE* source, int32_t width, int32_t height)
{
    if (!source)
        return nullptr;
    MRawImagePtr block;
    switch (source->nBitsPerPixel) {
    case 8:
        block = CreateRawImage8(width, height);
        if (block)
            std::memcpy(GetRawImagePalette(block.get()), GetRawImagePalette(source), kRawImagePaletteBytes);
        break;
    case 16:
        if (source->nPaletteEntries > 0) {
            // The source's header and LUT, at the new size, so that the LUT again precedes the pixels.
            block = AllocateBlock(width, height, 16, source->nPaletteEntries);
            if (block) {
                // nDataSize, width and height are saved or restored because the header copy
                // overwrites them with the source's values.
                const uint32_t dataSize = block->nDataSize;
                // The entry counts are equal, so the header plus LUT fills exactly the new block's
                // offset.
                std::memcpy(block.get(), source, GetRawImageDataOffset(source));
                block->nWidth = width;
                block->nHeight = height;
                block->nDataSize = dataSize;
            }
        } else {
            block = CreateRawImage16(width, height, 0);
        }
        if (block)
            block->bSigned = source->bSigned;
        break;
    case 24:
    case 32:
        block = CreateRawImage(width, height, source->nBitsPerPixel, 0);
        break;
    default:
        return nullptr;
    }
    if (!block)
        return nullptr;
    block->nKind = source->nKind;
    // The layout is unchanged, because 8-bit offsets ignore the count and 16-bit blocks were
    // allocated with the source's count.
    block->nPaletteEntries
        = source->nBitsPerPixel == 8 ? int32_t(kRawImagePaletteEntries) : source->nPaletteEntries;
    // The range is not copied here; FinishDerivedRawImage computes it from the written pixels.
    block->nWindowCenter = source->nWindowCenter;
    block->nWindowWidth = source->nWindowWidth;
    return block;
}

void FinishDerivedRawImage(_MRAWIMAGE* derived, const _MRAWIMAGE* source)
{
    if (!derived || !source)
        return;
    ComputeRawImageMinMax(derived);
    // The source's window is set again, overriding any window the caller wrote while filling the
    // pixels.
    derived->nWindowCenter = source->nWindowCenter;
    derived->nWindowWidth = source->nWindowWidth;
}

MRawImagePtr ResizeRawImageCanvas(const _MRAWIMAGE* image, int32_t width, int32_t height, uint32_t fill)
{
    auto block = CreateDerivedRawImage(image, width, height);
    if (!block)
        return nullptr;
    const int bpp = image->nBitsPerPixel / 8;
    uint8_t* out = GetRawImagePixels(block.get());
    const size_t count = PixelCount(block.get());
    switch (bpp) {
    case 1:
        if (fill != 0)
            std::memset(out, static_cast<uint8_t>(fill), count);
        break;
    case 2:
        if ((fill & 0xFFFF) != 0)
            std::fill_n(reinterpret_cast<uint16_t*>(out), count, static_cast<uint16_t>(fill));
        break;
    default:
        if ((fill & 0xFFFFFF) != 0) {
            // Bytes are taken low byte first, so a fill of 0x0000FF gives red. At 32 bits the test
            // above looks only at the low three bytes, so a fill of 0xFF000000 writes nothing.
            uint8_t pixel[4] = {uint8_t(fill), uint8_t(fill >> 8), uint8_t(fill >> 16), uint8_t(fill >> 24)};
            for (size_t i = 0; i < count; ++i)
                std::memcpy(out + i * bpp, pixel, bpp);
        }
        break;
    }
    const int32_t sourceWidth = image->nWidth, sourceHeight = image->nHeight;
    const int32_t rows = std::min(height, sourceHeight);
    // Example: a 100 x 50 source on an 80 x 60 canvas copies 50 rows of 80 pixels, and rows 50..59
    // keep the fill.
    const size_t rowBytes = size_t(std::min(width, sourceWidth)) * bpp;
    const uint8_t* in = GetRawImagePixels(image);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(out + size_t(y) * width * bpp, in + size_t(y) * image->nWidth * bpp, rowBytes);
    FinishDerivedRawImage(block.get(), image);
    return block;
}

MRawImagePtr PasteRawImage(const _MRAWIMAGE* target, const _MRAWIMAGE* pasted, int32_t column)
{
    if (!target || !pasted)
        return nullptr;
    const int bits = target->nBitsPerPixel;
    // Depths other than 8/16/24/32 skip these checks and the paste, and get an unchanged copy of
    // target.
    if (IsBlockDepth(bits)) {
        // The pasted block must have the target's depth and lie inside it.
        if (pasted->nBitsPerPixel != bits || column < 0 || pasted->nWidth < 0 || pasted->nHeight < 0
            || int64_t(column) + pasted->nWidth > target->nWidth || pasted->nHeight > target->nHeight)
            return nullptr;
    }
    auto result = CopyRawImage(target);
    if (!result || !IsBlockDepth(bits))
        return result;
    const int bpp = bits / 8;
    uint8_t* out = GetRawImagePixels(result.get());
    const uint8_t* in = GetRawImagePixels(pasted);
    for (int32_t y = 0; y < pasted->nHeight; ++y)
        std::memcpy(out + (size_t(y) * target->nWidth + column) * bpp, in + size_t(y) * pasted->nWidth * bpp,
            size_t(pasted->nWidth) * bpp);
    // The pasted pixels may widen the range, so it is recomputed; the target's window is kept.
    ComputeRawImageMinMax(result.get());
    return result;
}
