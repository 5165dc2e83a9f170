/*
 * Each operation builds a new block through the raw-image helpers and installs it through
 * SetRawImage. A failed conversion, canvas resize or paste leaves the old block in place, while
 * Resize installs its result even when that result is null.
 */
#include "imaging/MCImage.h"

#include "imaging/RawImageConvert.h"
#include "imaging/RawImageResize.h"

MCImage::MCImage(const void* pixels, int32_t width, int32_t height, int bits, bool isSigned,
    int32_t windowCenter, int32_t windowWidth)
{
    SetRawImage(CreateRawImageFromPixels(pixels, width, height, bits, isSigned, windowCenter, windowWidth));
}

MCImage::MCImage(const uint16_t* pixels, int32_t width, int32_t height, int32_t lutEntries,
    const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    SetRawImage(CreateRawImageFromLut(pixels, width, height, lutEntries, red, green, blue));
}

MCImage::MCImage(MRawImagePtr block)
{
    SetRawImage(std::move(block));
}

MCImage::MCImage(const MCImage& other)
    : m_nColorMap(other.m_nColorMap)
{
    // Deep copy: a new block with the same pixels, plus the colour-map index; the size follows
    // from the copy.
    SetRawImage(CopyRawImage(other.m_pRawImage.get()));
}

MCImage::~MCImage() = default;

void MCImage::SetRawImage(MRawImagePtr block)
{
    // This is the only place m_nSize is set, so every block replacement goes through here to keep
    // the size matching the block.
    m_pRawImage = std::move(block);
    m_nSize = static_cast<uint32_t>(GetRawImageSize(m_pRawImage.get()));
}

int32_t MCImage::GetWidth() const
{
    return m_pRawImage ? m_pRawImage->nWidth : 0;
}

int32_t MCImage::GetHeight() const
{
    return m_pRawImage ? m_pRawImage->nHeight : 0;
}

uint8_t* MCImage::GetPixels()
{
    return GetRawImagePixels(m_pRawImage.get());
}

const uint8_t* MCImage::GetPixels() const
{
    return GetRawImagePixels(m_pRawImage.get());
}

bool MCImage::HasColorPalette() const
{
    return RawImageIsPaletteColor(m_pRawImage.get());
}

uint32_t MCImage::ConvertTo24Bit()
{
    if (!m_pRawImage)
        return 0;
    MRawImagePtr converted;
    switch (m_pRawImage->nBitsPerPixel) {
    case 8:
        converted = ConvertRawImage8To24(m_pRawImage.get());
        break;
    case 16:
        converted = ConvertRawImage16To24(m_pRawImage.get());
        break;
    case 24:
        // Already 24 bits, so nothing is converted and the current size is returned.
        return m_nSize;
    case 32:
        converted = ConvertRawImage32To24(m_pRawImage.get());
        break;
    default:
        return 0;
    }
    if (!converted)
        return 0;
    SetRawImage(std::move(converted));
    return m_nSize;
}

bool MCImage::ConvertTo8Bit(const uint8_t* palette)
{
    auto converted = ConvertRawImageTo8Bit(m_pRawImage.get(), palette);
    if (!converted)
        return false;
    SetRawImage(std::move(converted));
    return true;
}

bool MCImage::ResizeCanvas(int32_t width, int32_t height, uint32_t fill)
{
    auto resized = ResizeRawImageCanvas(m_pRawImage.get(), width, height, fill);
    if (!resized)
        return false;
    SetRawImage(std::move(resized));
    return true;
}

bool MCImage::PasteAt(const MCImage& other, int32_t column)
{
    auto pasted = PasteRawImage(m_pRawImage.get(), other.m_pRawImage.get(), column);
    if (!pasted)
        return false;
    SetRawImage(std::move(pasted));
    return true;
}

bool MCImage::Resize(int32_t width, int32_t height, int method)
{
    MRawImagePtr resized;
    switch (method) {
    case kResizeNearest:
        resized = ResizeRawImageNearest(m_pRawImage.get(), width, height);
        break;
    case kResizeBilinear:
        resized = ResizeRawImageBilinear(m_pRawImage.get(), width, height);
        break;
    case kResizeBicubic:
        resized = ResizeRawImageBicubic(m_pRawImage.get(), width, height);
        break;
    default:
        break;
    }
    // Installed without a check: a null result from a failed resample or an unknown method removes
    // the block and sets the size to 0.
    SetRawImage(std::move(resized));
    return m_pRawImage != nullptr;
}

std::unique_ptr<MCImage> CreateImage(int32_t width, int32_t height, int bits, int32_t fill)
{
    MRawImagePtr block = CreateRawImage(width, height, bits, fill);
    // The null check means callers never receive an image that has no block.
    if (!block)
        return nullptr;
    return std::make_unique<MCImage>(std::move(block));
}
