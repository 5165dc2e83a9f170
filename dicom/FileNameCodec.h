#pragma once

// File names on disk are bytes; the program's paths are text. Names are read
// as UTF-8, but a name made elsewhere (a Latin-1 CD, an old archive) may hold
// bytes that are no UTF-8: each such byte is kept as one of the code points
// U+DC80..U+DCFF, which UTF-8 text never holds, so the text names the same file
// when it is encoded again. Valid UTF-8 names come out as QFile::decodeName
// gives them.

#include <QByteArray>
#include <QString>

QString DecodeFileName(const QByteArray& name);
QString DecodeFileName(const char* pszName);
QByteArray EncodeFileName(const QString& strPath);

// True when the text holds a byte kept by DecodeFileName (a name that is not
// valid UTF-8 on disk).
bool HoldsUndecodedBytes(const QString& strPath);
// The name as the user is shown it: each kept byte, and each control
// character, as \xHH (two upper-case hex digits); the rest as it is.
QString FileNameForDisplay(const QString& strPath);
