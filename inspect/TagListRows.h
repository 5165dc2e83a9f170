#pragma once

// What the header viewer's lists show, without widgets: which elements a filter
// tab admits, the six column texts of an element's row, the sequence test of a
// double-click and the element listing written by the text export.

#include "platform/FileSaving.h"

#include <cstdint>

#include <QString>

class CDicomTag;
class CTagArray;

// The filter tabs of the DICOM Tags dialog, in tab order.
enum MTagTab : int { kTabAll = 0, kTabPatient, kTabStudy, kTabPhysician, kTabImage, kTabCount };

// The tab captions: "All", "Patient", "Study", "Physician", "Image".
QString TagTabText(int nTab);
// The study elements of groups 0008, 0020 and 0032 that tab "Study" admits.
bool IsStudyTag(uint16_t nGroup, uint16_t nElement);
// Whether the tab admits the tag; tabs other than "All" never admit elements 0000 and 0001.
bool IsTagInTab(int nTab, uint16_t nGroup, uint16_t nElement);
// What the two check boxes leave: false for a zero-length element with
// bHideZeroLength, and for an odd group with bHidePrivate.
bool PassesHideFlags(const CDicomTag& tag, bool bHideZeroLength, bool bHidePrivate);

// The six column texts of a list row.
struct MTagRow {
    QString strGroup; // "%04X"
    QString strElement; // "%04X"
    QString strName; // dictionary name
    QString strVR;
    QString strLength; // "FFFFFFFF" for the undefined length, else the decimal length
    QString strValue; // display text, shortened to 8188 characters and "..." from 8192 on
};
MTagRow MakeTagRow(const CDicomTag& tag, const QString& strCharset);
// The value column's text: texts of 8192 characters or more keep their first
// 8188 characters and get "...".
QString ShortenValueText(const QString& strText);
// The length column: the 32-bit length when not 0, else the 16-bit length.
QString LengthText(const CDicomTag& tag);
// Parses a "%04X" column text; false when it is not hex.
bool ParseTagNumber(const QString& strText, uint16_t* pValue);

// A double-click opens the item list for VR SQ, for VR UN of undefined length,
// and for any element of undefined length in an implicit-VR data set.
bool IsSequenceForViewer(const CDicomTag& tag, bool bDataSetExplicitVR);
// The numeric value dialog's VRs: SS US SL UL FL FD, and with bTextNumbers IS and DS.
bool IsNumericForViewer(const CDicomTag& tag, bool bTextNumbers);
// The hex editor's VRs: OB, OW, UN or none.
bool IsBytesForViewer(const CDicomTag& tag);

// The export's proposed file: "<name up to its last dot>-Header.txt" in the
// folder of the document's path; the whole path stands in for an empty name.
QString ExportFileName(const QString& strPathName);
// Writes the byte order mark FF FE and every top-level element with DumpTag,
// the character-set text being the first (0008,0005) decoded without one.
// The listing is made in memory and replaces the file whole
// (SaveFileContents): when it cannot be written, the old file stays as it was
// with no partial file, and the result says why.
MSaveResult ExportTagListing(const CTagArray& dataSet, const QString& strPath);
