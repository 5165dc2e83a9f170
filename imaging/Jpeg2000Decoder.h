#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A raw JPEG 2000 codestream (no JP2 boxes) decoded from memory by OpenJPEG.

struct MJ2kFrameLayout {
    int nWidth = 0; // columns
    int nHeight = 0; // rows
    int nSamples = 1; // samples per pixel: 1 gives grey, more gives 8-bit RGB
    int nBytesPerSample = 1; // grey only: 1 keeps the low 8 bits, 2 the low 16 bits
    int nBitsAllocated = 0; // the deepest sample the frame holds; 0: up to 16 bits
};

// Decodes the codestream into pDest: grey samples (little-endian when 2 bytes),
// or interleaved R, G, B bytes from components 0, 1 and 2. Before anything is
// copied the image must have the layout's width and height in every component,
// without subsampling, exactly the layout's samples as components, no sample
// deeper than the layout allocates, and fit nDest; the header is checked
// before anything is decoded, so a stream whose header declares thousands of
// components or a huge image is refused before its tiles take memory. False
// (with a reason) when OpenJPEG rejects the stream or any of these checks fails.
bool DecodeJpeg2000Frame(const uint8_t* pStream, size_t nLength, uint8_t* pDest, size_t nDest,
    const MJ2kFrameLayout& layout, std::string* pReason = nullptr);
