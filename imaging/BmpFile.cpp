#include "imaging/BmpFile.h"

#include "imaging/DibConvert.h"
#include "imaging/ImageLimits.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kFileHeaderSize = sizeof(MBitmapFileHeader);
constexpr size_t kInfoSize = sizeof(MBitmapInfoHeader);
// Most bytes of rows that one byte of run-length codes may stand for, and the
// rows a few codes may always give (small pictures).
constexpr uint64_t kMaxRleExpansion = 256;
constexpr uint64_t kRleSlack = 64 * 1024;

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A packed DIB rewritten with a 40-byte info header: [header][masks][colour table]
// [bits], checked against the bytes present. Bits are |height| rows for BI_RGB and
// BI_BITFIELDS, biSizeImage bytes for RLE. Null when anything does not fit.
MDibPtr NormalizedDib(const uint8_t* data, size_t size, size_t* normalizedSize)
{
    if (size < 4)
        return nullptr;
    const uint32_t headerSize = ReadU32(data);
    MBitmapInfoHeader h{};
    size_t tableEntryBytes = 4;
    if (headerSize == sizeof(MBitmapCoreHeader) && size >= headerSize) {
        MBitmapCoreHeader core;
        std::memcpy(&core, data, sizeof core);
        h.nWidth = core.nWidth;
        h.nHeight = core.nHeight;
        h.nPlanes = core.nPlanes;
        h.nBitCount = core.nBitCount;
        h.nCompression = kDibRgb;
        h.nClrUsed = core.nBitCount <= 8 ? (1u << core.nBitCount) : 0;
        tableEntryBytes = 3;
    } else if (headerSize >= kInfoSize && headerSize <= size && headerSize <= 4096) {
        std::memcpy(&h, data, kInfoSize);
    } else {
        return nullptr;
    }
    h.nSize = kInfoSize;

    const int bits = h.nBitCount;
    if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    if (h.nWidth <= 0 || h.nHeight == 0 || h.nHeight == INT32_MIN)
        return nullptr;
    const int32_t height = h.nHeight < 0 ? -h.nHeight : h.nHeight;
    // Colour table: colours used when set, else 2^bits up to 8 bits; never more than the depth can index.
    uint32_t colors = h.nClrUsed ? h.nClrUsed : (bits <= 8 ? (1u << bits) : 0);
    if (colors > (bits <= 8 ? (1u << bits) : 256u))
        return nullptr;
    h.nClrUsed = colors;

    const uint32_t compression = h.nCompression;
    size_t pos = headerSize;
    uint8_t masks[12] = {};
    const bool bitfields = compression == kDibBitfields;
    if (bitfields) {
        if (headerSize >= kInfoSize + 12) {
            std::memcpy(masks, data + kInfoSize, 12); // inside the V2..V5 header
        } else {
            if (size - pos < 12)
                return nullptr;
            std::memcpy(masks, data + pos, 12);
            pos += 12;
        }
    }
    const size_t tableBytes = size_t(colors) * tableEntryBytes;
    if (size - pos < tableBytes)
        return nullptr;
    const uint8_t* table = data + pos;
    pos += tableBytes;

    const uint32_t stride = DibRowStride(h.nWidth, bits);
    if (CheckedImageBytes(kInfoSize + 12 + 4 * size_t(colors), stride, height) == 0)
        return nullptr;
    size_t bitsBytes;
    if (compression == kDibRle8 || compression == kDibRle4) {
        if ((compression == kDibRle8) != (bits == 8) || (compression == kDibRle4) != (bits == 4)
            || h.nHeight < 0)
            return nullptr;
        if (h.nSizeImage == 0 || h.nSizeImage > size - pos)
            return nullptr;
        bitsBytes = h.nSizeImage;
    } else if (compression == kDibRgb || (bitfields && (bits == 16 || bits == 32))) {
        bitsBytes = size_t(stride) * size_t(height);
        if (size - pos < bitsBytes)
            return nullptr;
    } else {
        return nullptr;
    }

    const size_t total = kInfoSize + (bitfields ? 12 : 0) + 4 * size_t(colors) + bitsBytes;
    auto dib = MallocBlock(total);
    if (!dib)
        return nullptr;
    uint8_t* out = dib.get();
    std::memcpy(out, &h, kInfoSize);
    out += kInfoSize;
    if (bitfields) {
        std::memcpy(out, masks, 12);
        out += 12;
    }
    for (uint32_t i = 0; i < colors; ++i, out += 4) {
        out[0] = table[i * tableEntryBytes];
        out[1] = table[i * tableEntryBytes + 1];
        out[2] = table[i * tableEntryBytes + 2];
        out[3] = 0;
    }
    std::memcpy(out, data + pos, bitsBytes);
    *normalizedSize = total;
    return dib;
}

// Expands BMP run-length codes into the rows of an uncompressed DIB of the same size.
MDibPtr ExpandRle(const uint8_t* dib, const MDibInfo& info, const uint8_t* src, size_t srcSize, bool rle4)
{
    auto out = CreateDib(rle4 ? 4 : 8, info.nWidth, info.nHeight);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    const size_t entries = std::min(info.nColors, outInfo.nColors);
    std::memcpy(out.get() + kInfoSize, dib + kInfoSize, 4 * entries);
    uint8_t* bits = out.get() + outInfo.nBitsOffset;
    const size_t end = size_t(outInfo.nStride) * size_t(outInfo.nHeight);
    size_t x = 0, y = 0, i = 0;
    // Writes one pixel; false when it would land at or past the end of the bits.
    auto put = [&](uint8_t value) {
        const size_t offset = y * outInfo.nStride + (rle4 ? x / 2 : x);
        if (y >= size_t(outInfo.nHeight) || offset >= end)
            return false;
        if (!rle4)
            bits[offset] = value;
        else if (x & 1)
            bits[offset] = uint8_t((bits[offset] & 0xF0) | (value & 0x0F));
        else
            bits[offset] = uint8_t((bits[offset] & 0x0F) | (value << 4));
        ++x;
        return true;
    };
    while (i + 1 < srcSize) {
        const uint8_t count = src[i], value = src[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k)
                if (!put(rle4 ? uint8_t((k & 1) ? (value & 0x0F) : (value >> 4)) : value))
                    return nullptr;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= srcSize)
                break;
            x += src[i];
            y += src[i + 1];
            i += 2;
        } else { // absolute run of `value` pixels, padded to an even number of bytes
            const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : value;
            if (srcSize - i < bytes)
                break;
            for (int k = 0; k < value; ++k) {
                const uint8_t v
                    = rle4 ? uint8_t((k & 1) ? (src[i + k / 2] & 0x0F) : (src[i + k / 2] >> 4)) : src[i + k];
                if (!put(v))
                    return nullptr;
            }
            i += bytes + (bytes & 1);
        }
    }
    return out;
}

} // namespace

MDibPtr DecompressDib(const uint8_t* dib, std::size_t size)
{
    // The header is read only when the size given holds it.
    if (dib == nullptr || size < 4)
        return nullptr;
    const uint32_t headerSize = ReadU32(dib);
    if (headerSize > size || (headerSize != sizeof(MBitmapCoreHeader) && headerSize < kInfoSize))
        return nullptr;
    MDibInfo info;
    if (!GetDibInfo(dib, &info) || info.nBitsOffset > size)
        return nullptr;
    // Rows that no stride can hold (a width of a billion pixels) are no picture.
    if (info.nWidth <= 0 || info.nHeight <= 0 || info.nStride == 0)
        return nullptr;
    switch (info.nCompression) {
    case kDibRgb:
        return GetDibSize(dib) <= size ? CopyDib(dib) : nullptr;
    case kDibRle8:
    case kDibRle4: {
        const bool rle4 = info.nCompression == kDibRle4;
        if (info.nBitCount != (rle4 ? 4 : 8) || info.nHeaderSize != kInfoSize)
            return nullptr;
        uint32_t sizeImage;
        std::memcpy(&sizeImage, dib + offsetof(MBitmapInfoHeader, nSizeImage), 4);
        const size_t available = std::min<size_t>(sizeImage, size - info.nBitsOffset);
        // The expanded rows are bounded by the codes: a run of two bytes gives at
        // most 255 pixels (a few bytes of header claiming a huge picture would
        // otherwise cost gigabytes).
        if (uint64_t(info.nStride) * uint64_t(info.nHeight)
            > kMaxRleExpansion * uint64_t(available) + kRleSlack)
            return nullptr;
        return ExpandRle(dib, info, dib + info.nBitsOffset, available, rle4);
    }
    case kDibBitfields:
        return info.nBitCount == 32 && GetDibSize(dib) <= size ? NormalizeDib32(dib) : nullptr;
    default:
        return nullptr;
    }
}

bool ReadBmpBytes(const uint8_t* data, std::size_t size, MDibPtr* dib)
{
    dib->reset();
    if (!data || size < kFileHeaderSize + kInfoSize || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint8_t* packed = data + kFileHeaderSize;
    const size_t packedSize = size - kFileHeaderSize;
    // Refused outright, as the file says: 1-bit pictures and JPEG-compressed ones.
    const uint32_t headerSize = ReadU32(packed);
    if (headerSize >= kInfoSize) {
        uint16_t bitCount;
        uint32_t compression;
        std::memcpy(&bitCount, packed + offsetof(MBitmapInfoHeader, nBitCount), 2);
        std::memcpy(&compression, packed + offsetof(MBitmapInfoHeader, nCompression), 4);
        if (bitCount == 1 || compression == kDibJpeg)
            return false;
    }
    size_t normalizedSize = 0;
    auto normalized = NormalizedDib(packed, packedSize, &normalizedSize);
    if (!normalized)
        return false;
    MDibInfo info;
    GetDibInfo(normalized.get(), &info);
    if (info.nCompression == kDibBitfields && info.nBitCount == 16) {
        // 5-5-5 bit fields are the plain 16-bit layout; other masks (5-6-5) are not read.
        const uint8_t* masks = normalized.get() + kInfoSize;
        if (ReadU32(masks) != 0x7C00 || ReadU32(masks + 4) != 0x03E0 || ReadU32(masks + 8) != 0x001F)
            return false;
        auto plain = MallocBlock(normalizedSize - 12);
        if (!plain)
            return false;
        std::memcpy(plain.get(), normalized.get(), kInfoSize);
        std::memcpy(
            plain.get() + kInfoSize, normalized.get() + kInfoSize + 12, normalizedSize - kInfoSize - 12);
        reinterpret_cast<MBitmapInfoHeader*>(plain.get())->nCompression = kDibRgb;
        *dib = std::move(plain);
        return true;
    }
    if (info.nCompression == kDibRgb) {
        *dib = std::move(normalized);
        return true;
    }
    *dib = DecompressDib(normalized.get(), normalizedSize);
    return *dib != nullptr;
}

bool ReadBmpFile(QIODevice& file, MDibPtr* dib)
{
    dib->reset();
    const qint64 length = file.size();
    if (length < qint64(kFileHeaderSize + kInfoSize) || length > qint64(kMaxImageBytes) || !file.seek(0))
        return false;
    auto bytes = MallocBlock(size_t(length));
    if (!bytes || file.read(reinterpret_cast<char*>(bytes.get()), length) != length)
        return false;
    return ReadBmpBytes(bytes.get(), size_t(length), dib);
}
