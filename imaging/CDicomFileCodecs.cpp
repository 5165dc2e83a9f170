// Which decoder each compression kind of the transfer-syntax table goes to:
// the one place the frame builds ask. A new kind of compression is a codec
// (its check and its decoders, CDicomFileDecode.cpp) and a row here.

#include "imaging/CDicomFile.h"

const CDicomFile::MFrameCodec CDicomFile::kRleCodec{
    &CDicomFile::CheckOneRle, &CDicomFile::DecodeOneRle, nullptr, &CDicomFile::DecodeRleSingleFrame};
const CDicomFile::MFrameCodec CDicomFile::kJpegCodec{
    &CDicomFile::CheckOneJpeg, &CDicomFile::DecodeOneJpeg, nullptr, &CDicomFile::DecodeJpegSingleFrame};
const CDicomFile::MFrameCodec CDicomFile::kJpeg2000Codec{&CDicomFile::CheckOneJpeg2000,
    &CDicomFile::DecodeOneJpeg2000, &CDicomFile::GetJpeg2000DecoderBytes,
    &CDicomFile::DecodeJpeg2000SingleFrame};

const CDicomFile::MFrameRoute* CDicomFile::FindFrameRoute() const
{
    // RLE frames come out of their decoder by plane; the JPEG and JPEG 2000
    // decoders deliver interleaved RGB (GetSampleOrder).
    static const MFrameRoute kRoutes[] = {
        {CompressionKind::kNone, FrameSource::kNative, nullptr},
        {CompressionKind::kUnknown, FrameSource::kNative, nullptr},
        {CompressionKind::kJpeg, FrameSource::kDecoded, &kJpegCodec},
        {CompressionKind::kJpegLossless, FrameSource::kDecoded, &kJpegCodec},
        {CompressionKind::kJpeg2000Lossless, FrameSource::kDecoded, &kJpeg2000Codec},
        {CompressionKind::kJpeg2000Lossy, FrameSource::kDecoded, &kJpeg2000Codec},
        {CompressionKind::kRle, FrameSource::kRle, &kRleCodec},
    };
    const CompressionKind kind = GetCompressionKind();
    if (!IsDecodedCompression(kind))
        return nullptr;
    for (const MFrameRoute& route : kRoutes) {
        if (route.kind == kind)
            return &route;
    }
    return nullptr;
}
