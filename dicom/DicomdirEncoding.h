#pragma once

// The bytes of a DICOMDIR: its data set, records included, as the file holds
// it. The records are built elsewhere (study/); this measures them, links them
// by their offsets and encodes the whole.

#include <QByteArray>
#include <QString>

class CDicomHeader;

// Fills the offsets of a DICOMDIR data set whose records are measured
// (CDicomHeader::MeasureItems): the first record of the root entity (0004,1200),
// the last PATIENT record (0004,1202), and each record's next record (0004,1400)
// and first record one level down (0004,1420). Nothing changes size.
void UpdateDicomdirOffsets(CDicomHeader& dicomdir);

// The file of a DICOMDIR data set (with its File Meta Information) whose
// Directory Record Sequence (0004,1220) holds the records: the sequence is
// measured and given its length, the offsets are filled in, and the preamble,
// "DICM" and every element are written. False with the reason, and bytes
// unusable, when the records are too large for one file or an element cannot
// be encoded.
bool EncodeDicomdir(CDicomHeader& dicomdir, QByteArray& bytes, QString& strError);
