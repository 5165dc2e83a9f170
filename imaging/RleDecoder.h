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

// Decodes one fragment into pDest, which must hold nPixels x nSamples x
// nBytesPerSample bytes: the sample planes one after another (RLE frames are
// always stored by plane), each sample little-endian. Every segment is read
// from its own offset in the segment table; a segment that ends early leaves
// the rest of its bytes 0. False (with a reason) when the table does not match
// the layout: segment count other than samples x bytes (at most 15), offsets
// outside 64..fragment length or out of order.
bool DecodeRleFragment(const uint8_t* pFragment, size_t nLength, uint8_t* pDest, size_t nDest,
    const MRleFrameLayout& layout, std::string* pReason = nullptr);
