#pragma once

// A frame as the user sees it, at the image's own resolution (one image pixel
// per bitmap pixel, no zoom, no scroll): the frame bitmap with its DICOM
// overlays, the corner texts, the text and arrow annotations, the distance and
// angle measurements, the panoramic lines and the paraxial lines of the current
// panoramic line, each group only while the caller's MCShownLayers shows it.
// Save As Image and printing compose it at the physical proportions of the
// pixels (below), which for square pixels is this same picture. The frame's
// cached bitmap is never drawn into, and the document's current position is
// not changed.

#include "paint/ShownLayers.h"
#include "platform/PlatformTypes.h"

#include <QImage>

#include <cstdint>
#include <memory>

class CHalvoraDoc;
class MCBitmap;
class QPainter;

// The distance unit when there is no active view.
inline constexpr int kNoActiveViewUnit = -1;

// The frame at display position nPosition (limited to the last frame) composed
// into a new 32-bit RGB image; null without a frame bitmap. Distance labels use
// the unit of the document's view (millimetres without one). Only the classes
// of drawn objects that shown shows are drawn.
std::unique_ptr<QImage> ComposeFrameWithOverlays(
    CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown);
// A 24-bit copy of the composed frame; null when there is none or it is empty.
std::unique_ptr<MCBitmap> ComposeFrameDib(CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown);
// The frame composed at the physical proportions of the series' pixel
// spacing (MCSeriesVolume::GetColumnScale: the narrower pixel side is
// stretched to the wider one, giving square pixels of the finer spacing), as
// the study view shows it, with equal resolution tags across and down: the
// frame bitmap with its overlays is resampled first, and the annotations are
// drawn onto it at their mapped positions (ExportScale), so that texts and
// pens keep their shapes. The composed image itself for square pixels. As a
// 32-bit image and as a 24-bit copy.
std::unique_ptr<QImage> ComposeFrameAtPhysicalProportions(
    CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown);
std::unique_ptr<MCBitmap> ComposeFrameDibAtPhysicalProportions(
    CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown);

// Where the drawing steps put an image position on the picture they draw
// into: its coordinates times x across and y down, rounded half up. The
// identity for a picture of the image's own pixels; on a frame resampled to
// physical proportions only the positions move, while the texts, pens, arrow
// heads and handles keep their sizes in picture pixels.
struct ExportScale {
    double x = 1.0;
    double y = 1.0;

    MPoint Map(MPoint p) const;
};

// The drawing steps, at image positions mapped by scale: the annotations of
// the frame at display position nPosition, kind by kind, of the classes
// shown shows (distance labels in nDistanceUnit, kNoActiveViewUnit:
// millimetres), and the lines drawn on the series.
void DrawExportAnnotations(const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, int nDistanceUnit,
    const MCShownLayers& shown, const ExportScale& scale = {});
void DrawExportPanoramicLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale = {});
void DrawExportParaxialLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale = {});
