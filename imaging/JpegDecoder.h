#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/JpegFrameDecoder.h"

// Front end of the three IJG builds: reads the stream's own frame header and
// sends the stream to the build made for its sample precision.

// What the first SOF marker of a JPEG stream says.
struct MJpegStreamInfo {
    bool bFound = false; // an SOF marker was found before the first scan
    int nPrecision = 0; // sample precision P of the SOF
    bool bLossless = false;
    int nWidth = 0;
    int nHeight = 0;
    int nComponents = 0;
};

enum class JpegBuild { kNone, k8, k12, k16 };

// Walks the markers from SOI up to the first SOF (never past the stream).
MJpegStreamInfo ReadJpegStreamInfo(const uint8_t* pStream, size_t nLength);

// The precision a data set announces for its JPEG streams: bits stored, 10 read
// as bits allocated, and 12 read as 16 for the lossless transfer syntaxes.
int JpegPrecisionFromHeader(int nBitsStored, int nBitsAllocated, bool bLosslessSyntax);

// The build for a precision announced by the data set (8, 24, 32: 8-bit; 12:
// 12-bit; 14, 16: 16-bit; anything else: none).
JpegBuild JpegBuildForPrecision(int nPrecision);

// The build that decodes the stream: chosen from its SOF (lossy up to 8 bits:
// 8-bit, up to 12: 12-bit; lossless above 8: 16-bit), with the data set's
// precision only when the stream has no readable SOF. The wrong build would
// return wrong samples without an error.
JpegBuild ChooseJpegBuild(const MJpegStreamInfo& info, int nHeaderPrecision);

// Decodes one JPEG stream through the build ChooseJpegBuild picks, with the
// decompressor of that build that the calling thread keeps for its frames. False (with a
// reason) when no build fits, the library rejects the stream or the image does
// not fit the request's buffer.
bool DecodeJpegFrame(const uint8_t* pStream, size_t nLength, int nHeaderPrecision,
    const MJpegFrameRequest& request, MJpegFrameResult* pResult = nullptr);
