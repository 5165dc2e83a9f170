#pragma once

// .bmp files: a 14-byte file header followed by a packed DIB.

#include "imaging/Dib.h"

#include <QByteArray>
#include <QString>

// The file bytes of a DIB: file header ("BM", size, offset of the rows) and the DIB.
// Empty for a null or malformed DIB.
QByteArray DibToBmpBytes(const uint8_t* dib);
// Writes DibToBmpBytes to a file; false when there is nothing to write or it fails.
bool WriteBmpFile(const QString& path, const uint8_t* dib);
