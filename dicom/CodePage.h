#pragma once

// Conversion between 8-bit text in a Windows code page and UTF-16, built on the
// C library's iconv. Code page 0 is the system's ANSI code page, which is pinned
// to Windows-1252 here. Conversion substitutes silently, as the desktop platform
// does: one U+FFFD for each sequence the code page refuses (a byte no character
// starts with, or a code it leaves unassigned; the bytes after it are decoded
// as usual) and one for each byte of a sequence cut short by the end of the
// text; '?' for each character that cannot be encoded. Safe to call from any
// thread: every thread keeps its own converter handles.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

constexpr uint32_t kCodePageAnsi = 0;

// Decodes nLength bytes. A code page that is not available yields the empty text.
QString DecodeCodePage(uint32_t nCodePage, const char* pBytes, size_t nLength);
// Encodes the text (no terminating NUL in the result). Stateful encodings end in
// their initial state. A code page that is not available yields an empty result.
QByteArray EncodeCodePage(uint32_t nCodePage, const QString& strText);

// The system ANSI code page (Windows-1252) both ways, without iconv.
QString AnsiToText(const char* pBytes, size_t nLength);
QByteArray TextToAnsi(const QString& strText);
