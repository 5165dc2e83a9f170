#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// DICOM RLE (PackBits segments behind a 64-byte segment table) decoded from one
// fragment in memory.

// Shape of the frame one fragment holds.
struct MRleFrameLayout {
    size_t nPixels = 0; // rows x columns
    int nSamples = 1; // samples per pixel
    int nBytesPerSample = 1; // bits allocated / 8
};

// Reads PackBits runs from [pIn, pIn + nIn) and writes every decoded byte to
// pOut[k * nStride] for k below nOut. Runs that would read past the input end
// the reading; bytes beyond nOut are dropped. Returns the number written.
size_t DecodePackBits(const uint8_t* pIn, size_t nIn, uint8_t* pOut, size_t nOut, size_t nStride);

// Checks one fragment's segment table against the layout before anything is
// allocated for the frame: a segment count of samples x bytes (at most 15),
// offsets inside 64..fragment length in order, and every segment long enough
// to cover its share of the frame (nPixels bytes; PackBits expands at most
// 128:1). False with a reason otherwise.
bool CheckRleFragment(
    const uint8_t* pFragment, size_t nLength, const MRleFrameLayout& layout, std::string* pReason = nullptr);

// Decodes one fragment into pDest, which must hold nPixels x nSamples x
// nBytesPerSample bytes: the sample planes one after another (RLE frames are
// always stored by plane), each sample little-endian. Every segment is read
// from its own offset in the segment table; a segment that ends early leaves
// the rest of its bytes 0. False (with a reason) when CheckRleFragment fails.
bool DecodeRleFragment(const uint8_t* pFragment, size_t nLength, uint8_t* pDest, size_t nDest,
    const MRleFrameLayout& layout, std::string* pReason = nullptr);
