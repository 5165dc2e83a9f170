#pragma once

// The MPR lines file: the panoramic lines of a study with their paraxial
// lines, kept so that a curved reconstruction can be drawn again on a later
// day. Binary and little-endian, with no padding anywhere:
//
//   header   int32 magic 6578, int32 version 100, int32 format 1,
//            uint32 number of lines, int32 image width, int32 image height
//   per line uint32 n, n segment records (drawing order),
//            uint32 m, m paraxial records (list order)
//   record   int32 x0, y0, x1, y1; uint8 circle flag; int32 radius;
//            float64 column scale; int32 owner segment (-1 for none)   33 bytes
//
// Only end points and these attributes are kept: raster paths are traced
// again from them, shifts, live paraxials, annotations and current indices
// are not stored. A line read back has every segment the file gives, with the
// start and end stored (the joints as they were: shared, or the next segment
// starting at the raster point after the previous end). The image size is the
// current frame's when the file was written; a reader traces circles within
// it and takes nothing from the file that lies outside it.

#include "study/MCPanoramicLineList.h"
#include "study/RecordFile.h"
#include "study/StudyFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

class QIODevice;

inline constexpr int32_t kMprLinesMagic = 6578;
inline constexpr int32_t kMprLinesVersion = 100;
inline constexpr int32_t kMprLinesFormatId = 1;
inline constexpr int kMprLinesHeaderSize = 24;
inline constexpr MCRecordFileKind kMprLinesFile{
    kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, "mpr", "Curved MPR File (*.mpr)"};
inline constexpr int kMprSegmentRecordSize = 33;
// The memory the lines of one load may hold (their objects and raster
// points): far more than any plan needs, and well below what would exhaust
// the memory when a small file claims many long segments or very many short
// ones.
inline constexpr int64_t kMprMaxLoadBytes = int64_t(256) << 20;
// What a segment of nPoints raster points takes from that budget: its object,
// its path and its place in its line's list (three places while the list
// grows), each block as the allocator hands it out.
int64_t MprSegmentBytes(int64_t nPoints);
// What a line takes from it besides its segments and paraxial lines.
int64_t MprLineBytes();

// kPartial: the file ends inside the header's counts or inside a line;
// kNoMemory: a line could not be built.
using MprLinesStatus = RecordFileStatus;

struct MprLinesReadResult {
    MprLinesStatus m_status = MprLinesStatus::kOk;
    int64_t m_nAdded = 0; // lines appended to the list
    int64_t m_nLeftOut = 0; // complete lines that were not taken
    int64_t m_nParaxialsLeftOut = 0; // paraxial lines not taken with the lines added
    int64_t m_nBytesHeld = 0; // what the lines added hold, as the budget counts it
    bool m_bHeaderComplete = false; // the lines were read (the list may have changed)
};

// The size of the images the lines are loaded onto. A line must fit them as
// well as the image recorded in the file: a file made on a larger study may
// hold lines that lie beyond them and would never be drawn. Unbounded by
// default (the file's image alone).
struct MprImageBounds {
    int32_t m_nWidth = std::numeric_limits<int32_t>::max();
    int32_t m_nHeight = std::numeric_limits<int32_t>::max();
};

// The file's bytes for every line of the list, with the image size recorded.
QByteArray EncodeMprLines(const MCPanoramicLineList& lines, int32_t width, int32_t height);

// Reads a file from the device and appends its lines to the list; each line
// appended becomes the current one, and within it the last paraxial line read.
// Every segment and paraxial line is built from its record as stored, never
// joined again to the segment before it, so a line saved and read back saves
// the same bytes. Lines complete before a failure stay. A line is left out
// (without failing) when one of its segments lies outside the header's image
// or the images loaded (images), is a circle of a negative radius (it traces
// nothing) or of a radius above width + height, or has a column scale that is
// not finite, or when the header's image size is not a DICOM image's (1 to
// 65535 each way); a paraxial line with such values is left out alone.
// Nothing is allocated from the counts read: each line, segment and paraxial
// line is counted against nMaxLoadBytes before it is built, and a file whose
// lines would take more stops with kNoMemory at the line that goes beyond.
MprLinesReadResult ReadMprLines(QIODevice& in, MCPanoramicLineList& lines,
    int64_t nMaxLoadBytes = kMprMaxLoadBytes, MprImageBounds images = {});

// Opens the file read-only and reads it (kCannotOpen when it cannot be opened,
// at once for a pipe, a device or a folder).
MprLinesReadResult LoadMprLinesFile(
    const QString& path, MCPanoramicLineList& lines, MprImageBounds images = {});

// The lines file as the document saves and loads it: saved when there is a
// current panoramic line, with the current frame's image size; loaded onto a
// document whose current frame has an image, the lines fitting that image.
// A load that left lines or paraxial lines out says so in its notice.
extern const MCStudyFile kMprLinesStudyFile;
