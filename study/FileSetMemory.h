#pragma once

// What a file set costs in memory besides the pixels and file bytes of the
// memory estimate: the element objects of every data set kept (a directory
// record, an image's copy of it, a file's header, a frame's copy of that),
// the objects of each file and frame of a loaded series. A DICOMDIR of a
// hundred thousand IMAGE records naming small files holds little pixel data
// and gigabytes of these; counting them before they are made lets such a set
// be refused with the memory message instead of exhausting the machine.

#include <cstdint>

#include "dicom/ReadMemory.h" // HeapBlockBytes

class CDicomHeader;
class CDicomTag;
class CDicomDirSeries;
class CTagArray;

// What an element takes with its value and its children.
uint64_t ElementBytes(const CDicomTag& tag);

// What a data set takes: the object and its elements.
uint64_t DataSetBytes(const CTagArray& dataSet);

// What CDicomDir::LoadFromDicomdir makes of a DICOMDIR data set: a record
// per item of its Directory Record Sequence and, for each IMAGE record, an
// image node that refers to it.
uint64_t DicomdirTreeBytes(const CDicomHeader& dicomdir);

// What opening a series takes besides its memory estimate, in each load
// mode: per file its file object and header; per frame its frame object and,
// in normal mode, its image object and its copy of the file's header. Images
// whose figures are not known (those of a DICOMDIR before
// CDicomDirSeries::ComputeMemoryEstimate) count as one frame and no header.
struct MSeriesMemoryNeed {
    uint64_t nNormal = 0;
    uint64_t nMemorySaving = 0;
};
MSeriesMemoryNeed SeriesMemoryNeed(const CDicomDirSeries& series);
