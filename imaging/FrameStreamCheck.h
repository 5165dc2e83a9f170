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
};

// A JPEG stream: its first SOF's height, width and component count must be the
// frame's rows, columns and samples per pixel. False with a reason otherwise,
// also when the stream has no SOF before its first scan.
bool CheckJpegStreamShape(
    const uint8_t* pStream, size_t nLength, const MFrameShape& shape, std::string* pReason);

// A JPEG 2000 codestream: SOC, then SIZ, whose image size (Xsiz - XOsiz by
// Ysiz - YOsiz) must be the frame's columns by rows, with at least the
// components the frame takes (1 for grey, 3 for colour), none of them
// subsampled. False with a reason otherwise (a JP2 file is no codestream).
bool CheckJpeg2000StreamShape(
    const uint8_t* pStream, size_t nLength, const MFrameShape& shape, std::string* pReason);
