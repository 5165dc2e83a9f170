#pragma once

// The header of a compressed frame's own stream held against what the data set
// says about the frame, before anything is allocated for it: a crafted file
// whose Rows and Columns promise a huge frame cannot make the loader size a
// buffer from them unless the stream says the same.

#include <cstddef>
#include <cstdint>
#include <string>

// What the data set says one frame holds.
struct MFrameShape {
    int nRows = 0;
    int nColumns = 0;
    int nSamples = 1; // samples per pixel, 0 read as 1
    int nBitsAllocated = 0; // bits of each sample; 0: not checked
};

// "the JPEG 2000 codestream is 512 x 512 with 4096 components, the data set
// says 512 x 512 with 1 component": the stream's size and component count and
// the frame's, for a stream whose header does not say what the data set says.
std::string DescribeJpeg2000Mismatch(
    uint64_t nWidth, uint64_t nHeight, uint64_t nComponents, const MFrameShape& shape);

// The same for a stream whose samples are deeper than the data set's:
// "the JPEG 2000 codestream has samples of 24 bits, the data set allocates 16".
std::string DescribeJpeg2000PrecisionMismatch(int nPrecision, const MFrameShape& shape);

// The most scans a JPEG stream may have. Sequential streams have one per
// component, progressive encoders write about ten (libjpeg's default script
// ten, the most searching optimisers some dozens); a scan for each of the 64
// coefficients of each of four components would still be 256. Every scan is
// a pass over the whole image, so a stream of thousands of empty scans takes
// seconds a frame for nothing.
inline constexpr int kMaxJpegScans = 300;

// What walking a JPEG stream's markers and scans finds.
struct MJpegScanWalk {
    int nScans = 0; // SOS markers, counted up to kMaxJpegScans + 1
    uint32_t nRestartInterval = 0; // the last DRI's, in MCUs
    uint64_t nRestartsMissing = 0; // restart markers the intervals call for that the scans lack
};

// Walks the stream from SOI to EOI (or its end): its scans, and the restart
// markers in each against the count its frame size, sampling and DRI call for.
MJpegScanWalk WalkJpegScans(const uint8_t* pStream, size_t nLength);

// A JPEG stream: its first SOF's height, width and component count must be the
// frame's rows, columns and samples per pixel, and it may have at most
// kMaxJpegScans scans. False with a reason otherwise, also when the stream has
// no SOF before its first scan. A stream that passes but lacks restart markers
// its DRI declares gets a note that says so (it decodes, with the blocks after
// the first missing one in doubt).
bool CheckJpegStreamShape(const uint8_t* pStream, size_t nLength, const MFrameShape& shape,
    std::string* pReason, std::string* pNote = nullptr);

// A JPEG 2000 codestream: SOC, then SIZ, whose image size (Xsiz - XOsiz by
// Ysiz - YOsiz) must be the frame's columns by rows, with exactly the frame's
// samples per pixel as components, none of them subsampled and none deeper
// than the bits the data set allocates to a sample (a stream may code fewer
// bits than it stores). False with a reason otherwise (a JP2 file is no
// codestream).
bool CheckJpeg2000StreamShape(
    const uint8_t* pStream, size_t nLength, const MFrameShape& shape, std::string* pReason);
