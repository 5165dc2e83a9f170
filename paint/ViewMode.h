#pragma once

#include <cstdint>

// How the study view divides its area into cells.
enum ViewMode : int32_t {
    kViewModeSingleFrame = 0, // one cell, the current frame
    kViewModeEdit = 1, // the edit cells (EditCell)
    kViewModeFourFrames = 2, // a 2 x 2 page of consecutive frames
    kViewModeCount, // the number of modes, each with its layout
};

// What a cell shows (DrawCellImage): the frame at a display position, the
// current paraxial or panoramic image, an OrthoMPR plane, or the 3D pane,
// which covers the cell (the view draws nothing there). An edit cell's image
// comes from its role (EditCellImage).
enum CellImageKind : int32_t {
    kCellShowsFrame,
    kCellShowsParaxial,
    kCellShowsPanoramic,
    kCellShowsOrthoPlane,
    kCellShows3D,
};

struct CellImage {
    CellImageKind kind = kCellShowsFrame;
    // The display position of a frame, the OrthoMprPlane of a plane; else 0.
    int32_t nIndex = 0;
};
