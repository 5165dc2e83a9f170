#pragma once

// Specific Character Set (0008,0005) handling: maps the character set text to a
// code page, decodes value bytes to text and encodes text to value bytes.
//
// The character set text is the (0008,0005) value as text, possibly multi-valued
// with backslashes; white space at both ends is ignored. Value bytes are
// NUL-terminated (a NUL inside a value ends the text). Person Name values under a
// multi-valued character set are converted one component group ("=") at a time.

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "platform/Memory.h"

// The code page of a character set text: the first table row one of whose
// defined terms occurs in the text; 0 (the system ANSI code page) when none does.
uint32_t CodePageFromCharset(const QString& strCharset);

// Decodes NUL-terminated bytes as a whole with the code page of the whole
// character set text. Null bytes give the empty text.
QString DecodeWithCharset(const char* pszBytes, const QString& strCharset);
// Decodes a value, group by group when the value holds "=" and the character set
// text names several character sets (first value not empty).
QString DecodeCharsetString(const char* pszBytes, const QString& strCharset);

// Encodes text as a whole; the result is NUL-terminated, null when out of memory.
MMallocPtr<char> EncodeWithCharset(const QString& strText, const QString& strCharset);
// Encodes a value, group by group under a multi-valued character set.
MMallocPtr<char> EncodeCharsetString(const QString& strText, const QString& strCharset);

// Removes complete ISO 2022 escape sequences (ESC, intermediate bytes 20-2F, a
// final byte 30-7E) from bytes that go to code page 949, which does not know them.
QByteArray StripIso2022Escapes(const QByteArray& bytes);
