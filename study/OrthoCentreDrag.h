#pragma once

// The arithmetic of the OrthoMPR tool, without a widget: the point by which the
// centre is grabbed in the axial image and in the coronal and sagittal images,
// the image rows per frame of the two plane images, and one step of a drag,
// which moves the centre (and, in a plane image, the current frame) and builds
// both planes again. The view maps its mouse events to image pixels, calls
// these and lays out its cells.

#include "platform/PlatformTypes.h"

#include <cstdint>

class CHalvoraDoc;
class MCBuildStatus;
class MCSeriesVolume;

// The image in which the centre is dragged.
enum OrthoDragImage : int32_t {
    kOrthoDragAxial = 0,
    kOrthoDragCoronal = 1,
    kOrthoDragSagittal = 2,
};

// The image of an OrthoMprPlane (the axial image for other values), and the
// plane of an image (-1 for the axial image).
OrthoDragImage OrthoDragImageOfPlane(int32_t nPlane);
int32_t OrthoPlaneOfDragImage(OrthoDragImage image);

// How far from its point, in image pixels on each axis, the centre is grabbed.
inline constexpr int32_t kOrthoGrabTolerance = 10;

// The centre in the axial image, the crosshair point in a plane image.
MPoint GetOrthoGrabPoint(const MCSeriesVolume& series, OrthoDragImage image);
// An image point grabs the point when it lies within the tolerance on both axes.
bool IsWithinOrthoGrab(MPoint grab, MPoint imagePoint);

// Rows of the plane images per frame: the series' slice scale
// (MCSeriesVolume::GetSliceScale), by which the images were built.
double GetOrthoRowScale(const CHalvoraDoc& doc);
// The display position of a row of a plane image: trunc(row / scale + 0.5),
// kept within 0 .. nFrames - 1 (0 without frames).
uint32_t GetOrthoFrameOfRow(int32_t nRow, double dRowScale, uint32_t nFrames);

// One step of a drag to an image point (axial: already limited to the image;
// planes: unlimited). In a plane image the frame of the point's row becomes
// current without refresh, and the centre moves to the cut line's raster
// point that the point's column shows (the other coordinate stays); a column
// off the image rebuilds nothing. Then both planes are built through the new centre
// with the stored angles; a plane that could not be made has its message in
// status. True when they were built.
bool MoveOrthoCentre(
    CHalvoraDoc& doc, OrthoDragImage image, MPoint imagePoint, bool bPreview, MCBuildStatus& status);
