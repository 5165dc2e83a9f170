#pragma once

// The element listing of the header viewer's text export and the tests that
// tell which elements the header viewer may edit. CDicomTag::ValueToText, the
// display text of a value, lives with them (TagListing.cpp).

#include <cstdint>

#include <QString>

class CDicomTag;
class QIODevice;

// Writes the element and everything below it as lines of UTF-16LE text with CRLF
// line ends: tabs by depth, "(%04X,%04X)\t", the name in a 48-character column,
// "\t", "VR: %ls\t", "Length: %d\t ", the value. Items write no line of their
// own; their elements sit one tab deeper than the sequence. nDepth is -1 for a
// top-level element. The caller opens the file and writes the byte order mark.
void DumpTag(QIODevice* pFile, const CDicomTag* pTag, int nDepth, const QString& strCharset);
// The listing of one element as text (what DumpTag writes, before encoding).
QString DumpTagText(const CDicomTag* pTag, int nDepth, const QString& strCharset);

// False for group lengths and Number of Frames (0028,0008).
bool IsTagEditable(uint16_t nGroup, uint16_t nElement);
// False for group lengths and the elements that describe the pixel data or the
// file's encoding.
bool IsTagFreelyEditable(uint16_t nGroup, uint16_t nElement);
// Whether an element may be linked as annotation text: false for group 0028,
// group lengths, (0002,0010) and tags whose dictionary VR is empty, OB, OW, SQ or UN.
bool IsTagTextEditable(uint16_t nGroup, uint16_t nElement);
