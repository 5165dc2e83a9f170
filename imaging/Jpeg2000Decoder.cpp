#include "imaging/Jpeg2000Decoder.h"

#include <memory>

#include <openjpeg.h>

#include "imaging/FrameStreamCheck.h"
#include "imaging/Jpeg2000MemoryStream.h"

namespace {

// OpenJPEG reads the codestream through a staging buffer of this size, and
// reads of at least its size straight into their destination. The codestream
// is in memory already: a small one keeps the tile data from being copied
// twice and, unlike OpenJPEG's own 1 MB chunk, is served from the decoding
// thread's heap instead of fresh pages for every frame; the frame's other
// buffers then stay in that heap from one frame to the next too.
constexpr OPJ_SIZE_T kStreamChunk = 16 * 1024;

void KeepMessage(const char* text, void* pUser)
{
    auto* reason = static_cast<std::string*>(pUser);
    if (reason->empty() && text != nullptr) {
        *reason = text;
        while (!reason->empty() && (reason->back() == '\n' || reason->back() == '\r'))
            reason->pop_back();
    }
}

void DropMessage(const char*, void*)
{
}

struct CodecDeleter {
    void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct ImageDeleter {
    void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};

bool Fail(std::string* pReason, const std::string& text)
{
    if (pReason != nullptr)
        *pReason = text.empty() ? std::string("the codestream could not be decoded") : text;
    return false;
}

// The image must be the frame exactly: as many components as the frame has
// samples (OpenJPEG decodes them all), each of the frame's size and no deeper
// than its samples.
bool CheckComponents(const opj_image_t* image, const MJ2kFrameLayout& layout, std::string* pReason)
{
    const MFrameShape shape{layout.nHeight, layout.nWidth, layout.nSamples, layout.nBitsAllocated};
    if (image->comps == nullptr || image->numcomps == 0)
        return Fail(pReason, "the codestream has no components");
    const opj_image_comp_t& first = image->comps[0];
    if (image->numcomps != OPJ_UINT32(layout.nSamples))
        return Fail(pReason, DescribeJpeg2000Mismatch(first.w, first.h, image->numcomps, shape));
    const OPJ_UINT32 nMaxPrecision
        = layout.nBitsAllocated > 0 && layout.nBitsAllocated < 16 ? OPJ_UINT32(layout.nBitsAllocated) : 16;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.dx != 1 || comp.dy != 1)
            return Fail(pReason, "subsampled components are not supported");
        if (comp.w != OPJ_UINT32(layout.nWidth) || comp.h != OPJ_UINT32(layout.nHeight))
            return Fail(pReason, DescribeJpeg2000Mismatch(comp.w, comp.h, image->numcomps, shape));
        if (comp.prec > nMaxPrecision && layout.nBitsAllocated > 0)
            return Fail(pReason, DescribeJpeg2000PrecisionMismatch(int(comp.prec), shape));
        if (comp.prec < 1 || comp.prec > 16)
            return Fail(pReason, "unsupported component precision");
    }
    return true;
}

} // namespace

bool DecodeJpeg2000Frame(const uint8_t* pStream, size_t nLength, uint8_t* pDest, size_t nDest,
    const MJ2kFrameLayout& layout, std::string* pReason)
{
    if (pStream == nullptr || nLength == 0 || pDest == nullptr)
        return Fail(pReason, "no codestream or no destination");
    if (layout.nWidth <= 0 || layout.nHeight <= 0 || layout.nSamples < 1
        || (layout.nSamples == 1 && layout.nBytesPerSample != 1 && layout.nBytesPerSample != 2))
        return Fail(pReason, "unsupported frame layout");
    const int used = layout.nSamples == 1 ? 1 : 3;
    const size_t pixels = size_t(layout.nWidth) * size_t(layout.nHeight);
    const size_t sampleBytes = layout.nSamples == 1 ? size_t(layout.nBytesPerSample) : 1;
    if (pixels > nDest / (size_t(used) * sampleBytes))
        return Fail(pReason, "the frame does not fit the buffer");

    std::string message;
    MJ2kMemorySource source{pStream, nLength, 0};
    const MJ2kStreamPtr stream = NewJpeg2000MemoryStream(&source, kStreamChunk);
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!stream || !codec)
        return Fail(pReason, "out of memory");
    opj_set_error_handler(codec.get(), KeepMessage, &message);
    opj_set_warning_handler(codec.get(), DropMessage, nullptr);
    opj_set_info_handler(codec.get(), DropMessage, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return Fail(pReason, message);
    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return Fail(pReason, message);
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(header);
    // Check the declared size before OpenJPEG allocates the tiles for it.
    if (!CheckComponents(image.get(), layout, pReason))
        return false;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return Fail(pReason, message);
    // Decoding may have changed the components (reduction, colour transform).
    if (!CheckComponents(image.get(), layout, pReason))
        return false;
    for (int c = 0; c < used; ++c) {
        if (image->comps[c].data == nullptr)
            return Fail(pReason, "a component has no samples");
    }

    if (used == 1) {
        const OPJ_INT32* src = image->comps[0].data;
        if (sampleBytes == 1) {
            for (size_t j = 0; j < pixels; ++j)
                pDest[j] = uint8_t(src[j]);
        } else {
            for (size_t j = 0; j < pixels; ++j) {
                const uint32_t v = uint32_t(src[j]);
                pDest[2 * j] = uint8_t(v);
                pDest[2 * j + 1] = uint8_t(v >> 8);
            }
        }
    } else {
        const OPJ_INT32* r = image->comps[0].data;
        const OPJ_INT32* g = image->comps[1].data;
        const OPJ_INT32* b = image->comps[2].data;
        for (size_t j = 0; j < pixels; ++j) {
            pDest[3 * j] = uint8_t(r[j]);
            pDest[3 * j + 1] = uint8_t(g[j]);
            pDest[3 * j + 2] = uint8_t(b[j]);
        }
    }
    return true;
}
