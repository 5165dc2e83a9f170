#pragma once

// Writing a whole file safely, and file names made from free text.

#include <QByteArrayView>
#include <QString>

// Replaces the file at path with bytes: they go to a temporary file beside
// it, which is renamed over the old one only when every byte was written. A
// read-only file is replaced too. On failure the old file is left as it was
// (its permissions included) and false is returned.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes);

// The text with each character a file name cannot hold on any desktop
// (\ / : < > * " ? |) replaced by a blank.
QString BlankReservedFileNameChars(QString text);
