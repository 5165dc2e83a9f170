#pragma once

#include <cstdint>

// How the study view divides its area into cells.
enum ViewMode : int32_t {
    kViewModeSingleFrame = 0, // one cell, the current frame
    kViewModeEdit = 1, // the edit cells (EditCell): axial, paraxial, panoramic, coronal, sagittal, 3D
    kViewModeFourFrames = 2, // a 2 x 2 page of consecutive frames
    kViewModeCount, // the number of modes, each with its layout
};

// What a cell shows (DrawCellImage, the overlays' list passes): a display
// position (0 and up) or one of these images. An edit cell's image comes
// from its role (EditCellImage).
enum CellImage : int {
    kCellImageParaxial = -1,
    kCellImagePanoramic = -2,
    kCellImageCoronal = -3,
    kCellImageSagittal = -4,
    kCellImage3D = -5, // the 3D pane covers the cell; the view draws nothing there
};
