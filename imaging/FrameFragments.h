#pragma once

// Where each frame of encapsulated pixel data lies among its fragments. An
// encoder may write a frame in several fragments (dcmcjpeg cuts them at a
// size it is given, archives split large frames), and the frame is then the
// run of fragments from its first to the next frame's first:
//
// - an offset table says where each frame's first fragment starts: the
//   Extended Offset Table (7FE0,0001) with its lengths (7FE0,0002), else the
//   Basic Offset Table (the pixel data's first item). Its offsets come from
//   the file: a table is believed only when it has one entry a frame, the
//   first 0, each past the one before and on the start of an item within the
//   data; otherwise it is passed over;
// - one frame takes every fragment;
// - as many fragments as frames: one fragment a frame (also when a frame's
//   stream is damaged, the others keep their places);
// - otherwise a JPEG or JPEG 2000 frame starts at each fragment whose bytes
//   start a stream (SOI, or SOC and SIZ) and the first fragment; RLE and
//   other frames are one fragment each.

#include <cstddef>
#include <cstdint>
#include <vector>

class CDicomTag;
class CDicomTag7FE0;

// One frame's fragments: nCount items of the pixel data from nFirst on (item
// 0 is the Basic Offset Table, so the first fragment is 1).
struct MFragmentRun {
    uint32_t nFirst = 0;
    uint32_t nCount = 0;
};

// What a fragment that begins a frame's stream starts with.
enum class FrameStartMarker {
    kNone, // RLE, unknown: one frame a fragment
    kJpegSoi, // FFD8 FF: JPEG (baseline, extended, lossless) and JPEG-LS
    kJpeg2000Soc // FF4F FF51: a JPEG 2000 codestream's SOC and SIZ
};

// The frames the pixel data holds, in order: at most nDeclaredFrames of them
// when that is not 0 (0: the Number of Frames counts nothing, the pixel data
// decides). pExtendedOffsets and pExtendedLengths are the data set's
// (7FE0,0001) and (7FE0,0002), or null.
std::vector<MFragmentRun> MapFrameFragments(const CDicomTag7FE0& pixels, const CDicomTag* pExtendedOffsets,
    const CDicomTag* pExtendedLengths, uint64_t nDeclaredFrames, FrameStartMarker marker);
