#pragma once

// JPEG 2000 export of a composed frame through OpenJPEG: a JP2 file for the
// extension ".jp2", a bare codestream for ".j2k" (case ignored). Three 8-bit
// unsigned sRGB components, code blocks of 64 x 64, one quality layer,
// allocation by rate with the multiple-component transform, and as many
// resolutions as the image allows (at most 6: min(6, floor(log2(min(w, h))) + 1)).

#include <QByteArray>
#include <QString>

#include <cstdint>

class MCBitmap;

// The layer's compression ratio for a quality 1..100: 0 (no truncation) for
// 100, else 10 - (quality + 1) / 10.
float Jpeg2000RateForQuality(uint8_t nQuality);
// The number of resolutions for an image of width x height.
int Jpeg2000Resolutions(int nWidth, int nHeight);

// Encodes the bitmap (the caller's) into bytes: a JP2 file with bJp2, else a
// bare codestream. False for no bitmap or an encoding failure.
bool EncodeJpeg2000(const MCBitmap* pBitmap, bool bJp2, uint8_t nQuality, QByteArray* pBytes);
// Writes the bitmap to path, encoded by its extension, replacing the whole
// file (ReplaceFileContents). False, with the reason in pReason, for no
// bitmap, another extension, an encoding failure or a file that cannot be
// written; the old file then stays as it was. True when the file is in place
// (pReason then gets the warning of a folder that could not be flushed, if
// any).
bool EncodeJpeg2000(
    const QString& path, const MCBitmap* pBitmap, uint8_t nQuality, QString* pReason = nullptr);
