#pragma once

// Which classes of drawn objects a picture of a frame shows: the study view
// keeps one set (the View menu's toggles), and the frame export composes its
// pictures with the set it is handed.

#include <array>
#include <cstddef>
#include <cstdint>

enum MShownLayer : int32_t {
    kShowAnnotations, // the corner texts
    kShowTextsAndArrows,
    kShowMeasurements, // distances and angles
    kShowOverlays, // the DICOM overlay planes painted into frame bitmaps
    kShowLines, // the panoramic and paraxial lines
    kShownLayerCount,
};

class MCShownLayers {
public:
    // All shown.
    MCShownLayers() { m_shown.fill(true); }

    bool IsShown(MShownLayer layer) const { return m_shown.at(std::size_t(layer)); }
    void SetShown(MShownLayer layer, bool bShown) { m_shown.at(std::size_t(layer)) = bShown; }

    bool operator==(const MCShownLayers&) const = default;

private:
    std::array<bool, kShownLayerCount> m_shown;
};
