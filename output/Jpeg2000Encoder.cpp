/*
 * Encodes a bitmap as JPEG 2000 with OpenJPEG, either as a JP2 file or as a bare J2K codestream,
 * entirely in memory. The bitmap is converted to 8-bit RGB, copied plane by plane into an opj
 * image, and compressed with parameters derived from its size and the quality. The codec writes
 * through three callbacks into a MemoryStream, and the stream's written length becomes the result.
 * The path overload chooses the format from the file extension and passes the bytes to
 * ReplaceFileContents.
 */
#include "output/Jpeg2000Encoder.h"

#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"

#include "platform/FileSaving.h"

#include <QFileInfo>
#include <QImage>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A growing, seekable in-memory output stream (JP2 seeks back to finish its
// boxes); its length is the furthest byte written.
struct MemoryStream {
    std::vector<uint8_t> m_bytes;
    // The next write lands here; seeks and skips move it backwards or forwards.
    size_t m_nPosition = 0;
    size_t m_nLength = 0;
};

OPJ_SIZE_T WriteMemory(void* pBuffer, OPJ_SIZE_T nBytes, void* pUser)
{
    auto* s = static_cast<MemoryStream*>(pUser);
    if (nBytes == 0)
        return 0;
    // Growth at least doubles the buffer: with 100 bytes, a 10-byte write at position 95 resizes
    // it to 200, not 105.
    if (s->m_nPosition + nBytes > s->m_bytes.size())
        s->m_bytes.resize(std::max(s->m_nPosition + nBytes, s->m_bytes.size() * 2));
    std::memcpy(s->m_bytes.data() + s->m_nPosition, pBuffer, nBytes);
    s->m_nPosition += nBytes;
    // A write after a backward seek only overwrites, so the length stays at its furthest point.
    s->m_nLength = std::max(s->m_nLength, s->m_nPosition);
    return nBytes;
}

OPJ_OFF_T SkipMemory(OPJ_OFF_T nBytes, void* pUser)
{
    auto* s = static_cast<MemoryStream*>(pUser);
    const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(s->m_nPosition) + nBytes;
    // A skip to before the start fails with -1 and leaves the position as it was.
    if (target < 0)
        return -1;
    s->m_nPosition = static_cast<size_t>(target);
    if (s->m_nPosition > s->m_bytes.size())
        s->m_bytes.resize(s->m_nPosition);
    s->m_nLength = std::max(s->m_nLength, s->m_nPosition);
    return nBytes;
}

OPJ_BOOL SeekMemory(OPJ_OFF_T nPosition, void* pUser)
{
    auto* s = static_cast<MemoryStream*>(pUser);
    // A negative target fails. A seek past the end zero-fills the gap but does not extend
    // m_nLength by itself.
    if (nPosition < 0)
        return OPJ_FALSE;
    s->m_nPosition = static_cast<size_t>(nPosition);
    if (s->m_nPosition > s->m_bytes.size())
        s->m_bytes.resize(s->m_nPosition);
    return OPJ_TRUE;
}

struct ImageDeleter {
    void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};
struct CodecDeleter {
    void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};

} // namespace

float Jpeg2000RateForQuality(uint8_t nQuality)
{
    if (nQuality == 100)
        return 0.0f;
    // Quality 50 gives 10 - 51/10 = 4.9, quality 0 gives 9.9, and quality 99 gives 0, the same as
    // 100.
    return 10.0f - static_cast<float>(nQuality + 1) / 10.0f;
}

int Jpeg2000Resolutions(int nWidth, int nHeight)
{
    const int nSide = std::max(1, std::min(nWidth, nHeight));
    // A side of 64 gives floor(log2 64) + 1 = 7, capped at 6, and a side of 20 gives 5. A side of
    // 0 or less counts as 1 and gives 1.
    return std::min(6, static_cast<int>(std::floor(std::log2(static_cast<double>(nSide)))) + 1);
}

bool EncodeJpeg2000(const MCBitmap* pBitmap, bool bJp2, uint8_t nQuality, QByteArray* pBytes)
{
    if (!pBitmap || !pBitmap->GetDib() || !pBytes)
        return false;
    // Whatever the DIB's format, the copy below reads three bytes per pixel in R, G, B order.
    const QImage rgb = DibToQImage(pBitmap->GetDib()).convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    const int nWidth = rgb.width();
    const int nHeight = rgb.height();

    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof(components));
    for (opj_image_cmptparm_t& c : components) {
        c.dx = 1;
        c.dy = 1;
        c.w = static_cast<OPJ_UINT32>(nWidth);
        c.h = static_cast<OPJ_UINT32>(nHeight);
        c.prec = 8;
        c.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> pImage(opj_image_create(3, components, OPJ_CLRSPC_SRGB));
    if (!pImage)
        return false;
    pImage->x0 = 0;
    pImage->y0 = 0;
    pImage->x1 = static_cast<OPJ_UINT32>(nWidth);
    pImage->y1 = static_cast<OPJ_UINT32>(nHeight);
    for (int y = 0; y < nHeight; ++y) {
        const uchar* pRow = rgb.constScanLine(y);
        for (int x = 0; x < nWidth; ++x) {
            // Each plane holds one entry per pixel, row by row, at y * width + x.
            const size_t i = static_cast<size_t>(y) * nWidth + x;
            for (int c = 0; c < 3; ++c)
                pImage->comps[c].data[i] = pRow[3 * x + c];
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = Jpeg2000Resolutions(nWidth, nHeight);
    parameters.cblockw_init = 64;
    parameters.cblockh_init = 64;
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    // There is one quality layer with distortion-based rate allocation, and its rate comes from
    // the quality.
    parameters.tcp_rates[0] = Jpeg2000RateForQuality(nQuality);
    // Applies the multi-component colour transform across the three RGB planes.
    parameters.tcp_mct = 1;

    std::unique_ptr<opj_codec_t, CodecDeleter> pCodec(
        opj_create_compress(bJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!pCodec || !opj_setup_encoder(pCodec.get(), &parameters, pImage.get()))
        return false;
    MemoryStream memory;
    std::unique_ptr<opj_stream_t, StreamDeleter> pStream(opj_stream_default_create(OPJ_FALSE));
    if (!pStream)
        return false;
    // No free function is given, because memory lives on this stack frame.
    opj_stream_set_user_data(pStream.get(), &memory, nullptr);
    opj_stream_set_write_function(pStream.get(), WriteMemory);
    opj_stream_set_skip_function(pStream.get(), SkipMemory);
    opj_stream_set_seek_function(pStream.get(), SeekMemory);
    if (!opj_start_compress(pCodec.get(), pImage.get(), pStream.get())
        || !opj_encode(pCodec.get(), pStream.get()) || !opj_end_compress(pCodec.get(), pStream.get()))
        return false;
    // The stream is destroyed before its bytes are copied. Only m_nLength bytes are copied, never
    // the spare capacity.
    pStream.reset();
    *pBytes = QByteArray(reinterpret_cast<const char*>(memory.m_bytes.data()), qsizetype(memory.m_nLength));
    return true;
}

bool EncodeJpeg2000(const QString& path, const MCBitmap* pBitmap, uint8_t nQuality, QString* pReason)
{
    const auto fail = [pReason](const QString& strReason) {
        if (pReason)
            *pReason = strReason;
        return false;
    };
    const QString name = QFileInfo(path).fileName();
    const qsizetype nDot = name.lastIndexOf(u'.');
    // Only the file name is searched, so dots in folder names are ignored; "Scan.JP2" gives ".jp2"
    // and a JP2 file.
    const QString extension = nDot < 0 ? QString() : name.mid(nDot).toLower();
    const bool bJp2 = extension == QLatin1String(".jp2");
    if (!bJp2 && extension != QLatin1String(".j2k"))
        return fail(QStringLiteral("\"%1\" names no JPEG 2000 file (.jp2 or .j2k)").arg(PrintableName(name)));
    if (!pBitmap)
        return fail(QStringLiteral("There is no bitmap to encode"));
    QByteArray bytes;
    if (!EncodeJpeg2000(pBitmap, bJp2, nQuality, &bytes))
        return fail(QStringLiteral("The bitmap could not be encoded as JPEG 2000"));
    // The file is written only after encoding succeeds, and any failure reason passes through
    // pReason.
    return ReplaceFileContents(path, bytes, pReason);
}
