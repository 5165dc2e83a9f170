#pragma once

// .bmp files: a 14-byte file header followed by a packed DIB. The reader takes the
// bytes after the file header as header, colour table, masks and rows in sequence
// (the file header's pixel offset is not used), checks every size against the bytes
// present before it allocates or indexes, and gives a DIB with a 40-byte info header
// (core and V4/V5 headers are converted) that is uncompressed (RLE expanded, 32-bit
// bit fields normalised). 1-bit and JPEG/PNG-compressed files are refused.

#include "imaging/Dib.h"

class QIODevice;

// Reads a whole .bmp file from an open device: true with the DIB, or false with null.
// Files shorter than 54 bytes, not starting with "BM" or whose header, colour table or
// rows run past the end of the file are refused.
bool ReadBmpFile(QIODevice& file, MDibPtr* dib);
// The same on the bytes of a whole file.
bool ReadBmpBytes(const uint8_t* data, std::size_t size, MDibPtr* dib);

// An uncompressed copy of a DIB of `size` bytes: BI_RGB copied, BI_RLE8 and BI_RLE4
// expanded from the first biSizeImage bytes of the bits (positions the runs do not
// write stay index 0), 32-bit BI_BITFIELDS normalised. Null for other compressions,
// for runs that would write past the end of the bits, for run-length codes too few
// for the rows (more than 256 bytes of rows per byte of codes, beyond 64 KB), or when
// the DIB (its header first) does not fit size.
MDibPtr DecompressDib(const uint8_t* dib, std::size_t size);
