#pragma once

// Every annotation list of a series, each named by what stays put while the
// study is worked on: a frame's list by the frame's index in the load order
// (which Invert Frame Order does not move), a panoramic image's list by its
// line's index, a paraxial image's list by its line's and its own index.
// Code that treats all lists alike (gathering them for a file, mirroring,
// clearing) visits them here rather than walking frames and lines itself.

#include <cstdint>
#include <functional>

class MCAnnotationList;
class MCSeriesVolume;

enum class AnnotationListOwner : int32_t {
    kFrame,
    kPanoramic, // a panoramic line's image
    kParaxial, // a paraxial line's image
};

struct MCAnnotationListId {
    AnnotationListOwner owner = AnnotationListOwner::kFrame;
    int64_t nFrame = -1; // kFrame: index in the load order
    int64_t nLine = -1; // kPanoramic, kParaxial: the panoramic line
    int64_t nParaxial = -1; // kParaxial: the paraxial line of that line
    friend bool operator==(const MCAnnotationListId&, const MCAnnotationListId&) = default;
};

using AnnotationListVisit = std::function<void(const MCAnnotationListId&, MCAnnotationList&)>;

// Calls visit for every list: the frames' in load order, then for each
// panoramic line its own list followed by those of its paraxial lines. A
// visit may change records and lists, but must add or remove no frame, line
// or paraxial line.
void ForEachAnnotationList(MCSeriesVolume& series, const AnnotationListVisit& visit);

// The list an id names now; null when there is no such frame or line.
MCAnnotationList* FindAnnotationList(MCSeriesVolume& series, const MCAnnotationListId& id);
const MCAnnotationList* FindAnnotationList(const MCSeriesVolume& series, const MCAnnotationListId& id);
