#pragma once

// Conversions of packed DIBs between 4, 8, 16, 24 and 32 bits, and the popularity
// quantisation back to 4 and 8 bits. Each result is a new bottom-up DIB of the same
// width and absolute height; sources of the wrong depth give null. Palette sources
// (4 and 8 bits) need a 40-byte info header, where their colour table lies (null
// otherwise); indices beyond their table read as black. Only width pixels of each
// row are read, never the row padding.

#include "imaging/Dib.h"

MDibPtr ConvertDib4To24(const uint8_t* dib);
MDibPtr ConvertDib4To32(const uint8_t* dib);
MDibPtr ConvertDib8To24(const uint8_t* dib);
MDibPtr ConvertDib8To32(const uint8_t* dib);
// 5-5-5 words (red in bits 10..14, green 5..9, blue 0..4) to 8 bits per channel: x * 8.
MDibPtr ConvertDib16To24(const uint8_t* dib);
MDibPtr ConvertDib16To32(const uint8_t* dib);
// word = (R >> 3) * 1024 + (G >> 3) * 32 + (B >> 3)
MDibPtr ConvertDib24To16(const uint8_t* dib);
MDibPtr ConvertDib24To32(const uint8_t* dib);
MDibPtr ConvertDib32To24(const uint8_t* dib);
// BI_RGB: a copy; BI_BITFIELDS: a plain 32-bit DIB, first three bytes kept, the fourth 0.
MDibPtr NormalizeDib32(const uint8_t* dib);
// 24 bits to 16 or 256 colours by popularity over 4096 bins (bin = (B >> 4) * 256 +
// (G >> 4) * 16 + (R >> 4)); every component of the result is a multiple of 16.
MDibPtr QuantizeDib24To4(const uint8_t* dib);
MDibPtr QuantizeDib24To8(const uint8_t* dib);

// The 24-bit conversion of a 4-, 8-, 16-, 24- (copy) or 32-bit DIB; null for others.
MDibPtr ConvertDibTo24(const uint8_t* dib);
// The 32-bit conversion of a 4-, 8-, 16-, 24- or 32-bit (normalised) DIB; null for others.
MDibPtr ConvertDibTo32(const uint8_t* dib);
