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
};

// Decodes the codestream into pDest: grey samples (little-endian when 2 bytes),
// or interleaved R, G, B bytes from components 0, 1 and 2. Before anything is
// copied the image must have the layout's width and height in every component
// used, without subsampling, enough components, and fit nDest. False (with a
// reason) when OpenJPEG rejects the stream or any of these checks fails.
bool DecodeJpeg2000Frame(const uint8_t* pStream, size_t nLength, uint8_t* pDest, size_t nDest,
    const MJ2kFrameLayout& layout, std::string* pReason = nullptr);
