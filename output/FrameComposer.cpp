/*
 * Composes one frame of the document's series into a new image for export and printing.
 * ComposeFrame clamps the position and fetches the frame bitmap, and FramePicture may resample it.
 * ComposeFrame then derives an ExportScale from the new size over the bitmap size and draws corner
 * texts, annotations and lines through one painter. Every drawing step maps image positions
 * through that scale. The public entry points differ only in the column scale they pass (1.0 or
 * the series' own) and in whether DibOf wraps the result as an MCBitmap.
 */
#include "output/FrameComposer.h"

#include "imaging/CDicomFile.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCFrame.h"
#include "paint/AnnotationDrawing.h"
#include "paint/CornerTexts.h"
#include "paint/PrintSource.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

std::span<MCAnnotation* const> FrameAnnotations(const CHalvoraDoc* pDoc, uint32_t nPosition)
{
    // A position with no frame yields an empty span, so no annotations are drawn for it.
    const MCFrame* pFrame = pDoc->GetSeries().GetFrame(nPosition);
    if (!pFrame)
        return {};
    return pFrame->Annotations().Items();
}

void DrawMappedLine(QPainter& painter, const ExportScale& scale, MPoint from, MPoint to)
{
    const MPoint a = scale.Map(from);
    const MPoint b = scale.Map(to);
    painter.drawLine(a.x, a.y, b.x, b.y);
}

int ActiveViewUnit(CHalvoraDoc* pDoc)
{
    // Without a print source this gives kNoActiveViewUnit, which DrawExportAnnotations turns into
    // millimetres.
    if (const MCPrintSource* pSource = PrintSourceOf(pDoc))
        return pSource->GetDistanceUnit();
    return kNoActiveViewUnit;
}

} // namespace

MPoint ExportScale::Map(MPoint p) const
{
    // Each axis is scaled and rounded on its own: with x 2 and y 1, the point (3, 5) maps to (6,
    // 5).
    return {
        RoundPixel(p.x * x, PixelRounding::kFloorHalfUp), RoundPixel(p.y * y, PixelRounding::kFloorHalfUp)};
}

void DrawExportAnnotations(const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, int nDistanceUnit,
    const MCShownLayers& shown, const ExportScale& scale)
{
    MCAnnotationCanvas canvas;
    // The lambda captures its own copy of scale, so the canvas holds no reference to the caller's
    // object.
    canvas.m_toPicture = [scale](MPoint p) { return scale.Map(p); };
    // Lengths in image pixels and spacing, whatever the picture's scale.
    pDoc->GetPixelSpacing(canvas.m_dRowSpacing, canvas.m_dColumnSpacing);
    // A zero spacing on either axis resets both axes to 1.0, even when the other spacing was
    // known.
    if (canvas.m_dRowSpacing == 0.0 || canvas.m_dColumnSpacing == 0.0)
        canvas.m_dRowSpacing = canvas.m_dColumnSpacing = 1.0;
    canvas.m_nDistanceUnit = nDistanceUnit == kNoActiveViewUnit ? int(kUnitMillimetre) : nDistanceUnit;
    canvas.m_shown = shown;
    DrawAnnotationList(painter, FrameAnnotations(pDoc, nPosition), canvas, ExportAnnotationRules());
}

void DrawExportPanoramicLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale)
{
    painter.setPen(AnnotationPen(PenShape::kExport, QColor(255, 64, 255), 1));
    for (const auto& line : pDoc->GetPanoramicLines().Items()) {
        // Null lines and null segments are skipped without ending the loop.
        if (!line)
            continue;
        for (const auto& segment : line->Segments()) {
            if (segment)
                DrawMappedLine(painter, scale, segment->GetStart(), segment->GetEnd());
        }
    }
}

void DrawExportParaxialLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale)
{
    const MCPanoramicLine* pLine = pDoc->GetCurrentPanoramicLine();
    if (!pLine)
        return;
    painter.setPen(AnnotationPen(PenShape::kExport, QColor(255, 128, 0), 1));
    for (const auto& segment : pLine->Paraxials().Items()) {
        // Only the paraxials of the current panoramic line are drawn, and any segment with an
        // empty path is left out.
        if (segment && !segment->GetPath().empty())
            DrawMappedLine(painter, scale, segment->GetStart(), segment->GetEnd());
    }
}

namespace {

std::unique_ptr<MCBitmap> DibOf(std::unique_ptr<QImage> pImage)
{
    if (!pImage)
        return nullptr;
    auto pBitmap = std::make_unique<MCBitmap>(*pImage);
    // A bitmap of size 0 counts as no result, the same as a null image.
    if (pBitmap->GetSize() == 0)
        return nullptr;
    return pBitmap;
}

double ColumnScaleOf(CHalvoraDoc* pDoc)
{
    return pDoc ? pDoc->GetSeries().GetColumnScale() : 1.0;
}

// The frame bitmap with its overlays as a 32-bit image, its columns
// dColumnScale rows wide resampled to square pixels of the finer spacing (the
// narrower side stretched to the wider one; untouched for a scale of 1), with
// the resolution tags equal across and down (the source's), which is what the
// picture then has; null when there is none.
std::unique_ptr<QImage> FramePicture(const QImage& bitmap, double dColumnScale)
{
    auto pImage = std::make_unique<QImage>(bitmap.convertToFormat(QImage::Format_RGB32));
    if (pImage->isNull())
        return nullptr;
    // A scale of 1, zero, a negative, an infinite or a NaN value leaves the picture at its
    // converted size.
    if (dColumnScale != 1.0 && dColumnScale > 0.0 && std::isfinite(dColumnScale)) {
        const double w = pImage->width(), h = pImage->height();
        // Only one side grows: scale 2 turns 100x50 into 200x50, and scale 0.5 turns it into
        // 100x100.
        const int width = int(std::lround(dColumnScale > 1.0 ? w * dColumnScale : w));
        const int height = int(std::lround(dColumnScale < 1.0 ? h / dColumnScale : h));
        QImage stretched = pImage->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (stretched.isNull())
            return nullptr;
        stretched.setDotsPerMeterX(pImage->dotsPerMeterX());
        stretched.setDotsPerMeterY(pImage->dotsPerMeterX());
        *pImage = std::move(stretched);
    }
    return pImage;
}

// The frame at display position nPosition (limited to the last frame) as
// FramePicture gives it, with the corner texts along the picture's edges and
// the annotations and lines drawn at their image positions mapped onto it.
std::unique_ptr<QImage> ComposeFrame(
    CHalvoraDoc* pDoc, int nPosition, int nDistanceUnit, const MCShownLayers& shown, double dColumnScale)
{
    if (!pDoc || nPosition < 0)
        return nullptr;
    MCSeriesVolume& series = pDoc->GetSeries();
    if (series.GetFrameCount() == 0)
        return nullptr;
    // A position past the end composes the last frame: its bitmap and its
    // annotations together.
    const uint32_t nLast = series.GetFrameCount() - 1;
    // With 10 frames, position 25 composes frame 9; negative positions were already refused above.
    const uint32_t nTarget = std::min(static_cast<uint32_t>(nPosition), nLast);
    const QImage* pBitmap = series.GetFrameBitmap(nTarget, shown.IsShown(kShowOverlays));
    if (!pBitmap || pBitmap->isNull())
        return nullptr;
    std::unique_ptr<QImage> pImage = FramePicture(*pBitmap, dColumnScale);
    if (!pImage)
        return nullptr;
    // The scale is picture size over bitmap size: a 100x50 bitmap stretched to 200x50 gives x 2
    // and y 1, and an unscaled picture gives 1 and 1.
    const ExportScale scale{
        double(pImage->width()) / pBitmap->width(), double(pImage->height()) / pBitmap->height()};

    {
        // The painter lives in its own block, so it has finished with the image before the image
        // is returned.
        QPainter painter(pImage.get());
        if (shown.IsShown(kShowAnnotations)) {
            // Corner texts appear only while annotations are shown, and they are laid out over the
            // picture's full size, not through scale.
            DrawCornerTexts(painter, static_cast<int>(nTarget), pDoc->GetFileOfFrame(nTarget),
                pDoc->GetWindowCenter(nTarget), pDoc->GetWindowWidth(nTarget), 0, 0, pImage->width(),
                pImage->height(), 1.0);
        }
        // This is called whatever shown says; the layers reach the annotation drawing through the
        // canvas.
        DrawExportAnnotations(pDoc, nTarget, painter, nDistanceUnit, shown, scale);
        if (shown.IsShown(kShowLines)) {
            DrawExportPanoramicLines(pDoc, painter, scale);
            DrawExportParaxialLines(pDoc, painter, scale);
        }
    }
    return pImage;
}

} // namespace

std::unique_ptr<QImage> ComposeFrameWithOverlays(CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown)
{
    // A null document skips the view-unit lookup, and ComposeFrame then returns null for it.
    return ComposeFrame(pDoc, nPosition, pDoc ? ActiveViewUnit(pDoc) : kNoActiveViewUnit, shown, 1.0);
}

std::unique_ptr<MCBitmap> ComposeFrameDib(CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown)
{
    return DibOf(ComposeFrameWithOverlays(pDoc, nPosition, shown));
}

std::unique_ptr<QImage> ComposeFrameAtPhysicalProportions(
    CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown)
{
    // The series' column scale makes ComposeFrame resample non-square pixels before anything is
    // drawn.
    return ComposeFrame(
        pDoc, nPosition, pDoc ? ActiveViewUnit(pDoc) : kNoActiveViewUnit, shown, ColumnScaleOf(pDoc));
}

std::unique_ptr<MCBitmap> ComposeFrameDibAtPhysicalProportions(
    CHalvoraDoc* pDoc, int nPosition, const MCShownLayers& shown)
{
    return DibOf(ComposeFrameAtPhysicalProportions(pDoc, nPosition, shown));
}
