#include "view/CHalvoraView.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "paint/CornerTexts.h"
#include "paint/MCOverlayPainter.h"
#include "paint/MouseTools.h"
#include "paint/ViewDrawing.h"
#include "study/CHalvoraDoc.h"
#include "view/DragSnapshot.h"
#include "view/MarchingAnts.h"
#include "view/ViewZoomCommands.h"

#include <QPainter>

#include <algorithm>

namespace {

// The first line of a cell whose frame could not be decoded, and its colour.
constexpr char kUndecodableFrameText[] = "The frame could not be decoded";
const QColor kUndecodableTextColour{255, 200, 0};

QRect ToQRect(const MRect& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

MRect Grown(const MRect& rc, int by)
{
    return {rc.left - by, rc.top - by, rc.right + by, rc.bottom + by};
}

// The 25-pixel caption strip above a cell of the edit mode with its title.
void DrawCaption(QPainter& painter, const MRect& cell, int index)
{
    const MRect rc{cell.left - 2, cell.top - kCellCaptionHeight, cell.right + 2, cell.top};
    const QRect box = ToQRect(rc);
    if (box.isEmpty())
        return;
    painter.fillRect(box, ViewColors::kCaptionFill);
    painter.setPen(ViewColors::kCaptionBorder);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    QString caption = QString::fromLatin1(EditCellCaption(index));
    if (caption.isEmpty())
        return;
    QFont font(QStringLiteral("MSDlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10.0);
    // A cell narrower than its title at the screen's scale (the paraxial cell
    // of a small window) gets it in a smaller font, down to what is 7 points
    // in the screen's own pixels (5 at least), and only then cut short with an
    // ellipsis: measured as the painter draws it, never clipped mid-letter.
    const int room = std::max(box.width() - 4 - 2, 0);
    const qreal ratio = painter.device() ? std::max(painter.device()->devicePixelRatioF(), 1.0) : 1.0;
    const qreal smallest = std::max(5.0, 7.0 / ratio);
    painter.setFont(font);
    for (qreal points = 9.5; points >= smallest && painter.fontMetrics().horizontalAdvance(caption) > room;
         points -= 0.5) {
        font.setPointSizeF(points);
        painter.setFont(font);
    }
    caption = painter.fontMetrics().elidedText(caption, Qt::ElideRight, room);
    painter.setPen(Qt::black);
    painter.drawText(box.adjusted(4, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption);
}

// A frame whose pixels could not be decoded: the cell says so, with the reason,
// instead of staying black.
void DrawUndecodableFrame(QPainter& painter, const MRect& cell, const QString& strReason)
{
    const QRect box = ToQRect(cell).adjusted(8, 8, -8, -8);
    if (box.isEmpty())
        return;
    painter.save();
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10.0);
    painter.setFont(font);
    painter.setPen(kUndecodableTextColour);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
        QString::fromLatin1(kUndecodableFrameText) + QLatin1Char('\n') + strReason);
    painter.restore();
}

// The two-pixel frame around a cell: red for the active one.
void DrawCellFrame(QPainter& painter, const MRect& cell, bool bActive, const QColor& shadow)
{
    const QColor colour = bActive ? ViewColors::kActiveCellFrame : shadow;
    FrameRectangle(painter, Grown(cell, 2), colour);
    FrameRectangle(painter, Grown(cell, 1), colour);
}

// A frame bitmap's source rectangle drawn into a destination rectangle
// without smoothing, then, with bShowTexts, the corner texts of the file.
void DrawFrameImage(QPainter& painter, int d, const CDicomHeader* pFile, int windowCentre, int windowWidth,
    const MRect& rcDest, const MRect& rcSource, const QImage* pBitmap, bool bShowTexts, double zoom)
{
    if (!pBitmap || pBitmap->isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(ToQRect(rcDest), *pBitmap, ToQRect(rcSource));
    painter.restore();
    if (bShowTexts)
        DrawCornerTexts(painter, d, pFile, windowCentre, windowWidth, rcDest.left, rcDest.top,
            rcDest.right - rcDest.left, rcDest.bottom - rcDest.top, zoom);
}

} // namespace

void CHalvoraView::Render(QPainter& painter)
{
    // During a zoom-window or annotation drag: the view as the drag found it,
    // with the drag's overlay.
    const MCZoomWindowDrag* zoomWindow = m_gesture.Get<MCZoomWindowDrag>();
    if (const QPixmap* snapshot = m_pDragSnapshot->Snapshot();
        snapshot && (zoomWindow || m_gesture.DragsAnnotation())) {
        painter.drawPixmap(0, 0, *snapshot);
        if (zoomWindow) {
            DrawMarchingAnts(painter, zoomWindow->rc, zoomWindow->nAntsPhase);
        } else {
            const MCOverlayPainter overlays(OverlayScene());
            overlays.DrawAllAnnotations(painter);
        }
        return;
    }
    painter.fillRect(rect(), Qt::black);
    DrawViewMode(painter, GetViewMode());
}

void CHalvoraView::DrawViewMode(QPainter& painter, ViewMode mode)
{
    MCViewLayout* layout = GetLayout(mode);
    CHalvoraDoc* doc = GetDocument();
    if (!layout || !doc)
        return;
    // Without an image of the current frame the cells still say why a frame of
    // theirs shows nothing.
    if (doc->GetSeries().GetFrameCount() == 0) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QColor shadow = palette().color(QPalette::Dark);
    const uint32_t frames = doc->GetSeries().GetFrameCount();
    const uint32_t current = doc->GetCurrentFrame();
    const MCOverlayPainter overlays(OverlayScene());
    // The zoom passed on to the corner texts: at most the first cell's fit zoom.
    auto textZoom
        = [&](const MCViewCell& cell) { return std::min(m_pZoom->GetFitZoom(mode, 0), cell.GetZoom()); };

    for (size_t i = 0; i < layout->GetCellCount(); ++i) {
        const MCViewCell* cell = layout->GetCell(i);
        if (!cell)
            continue;
        const MRect& C = cell->GetCellRect();
        const bool framed = layout->GetCellCount() > 1;
        CellImage image;
        if (mode == kViewModeEdit) {
            DrawCaption(painter, C, int(i));
            if (framed)
                DrawCellFrame(painter, C, int(i) == layout->GetActiveCell(), shadow);
            if (current >= frames)
                continue;
            image = EditCellImage(int32_t(i), current);
        } else if (mode == kViewModeFourFrames) {
            const int64_t p = int64_t(layout->GetFirstFrame()) + int64_t(i);
            if (p < 0 || p >= int64_t(frames))
                continue;
            if (framed)
                DrawCellFrame(painter, C, p == int64_t(current), shadow);
            image.nIndex = int32_t(p);
        } else {
            if (framed)
                DrawCellFrame(painter, C, int(i) == layout->GetActiveCell(), shadow);
            if (current >= frames)
                continue;
            image.nIndex = int32_t(current);
        }
        const int d = image.kind == kCellShowsFrame ? image.nIndex : -1;
        painter.save();
        painter.setClipRect(ToQRect(C));
        if (d >= 0 && !doc->GetSeries().GetFrameBitmap(uint32_t(d), m_state.IsShown(kShowOverlays))) {
            DrawUndecodableFrame(painter, C, doc->GetSeries().GetFrameDecodeError(uint32_t(d)));
            painter.restore();
            continue;
        }
        DrawCellImage(painter, image, textZoom(*cell), cell->GetDest(), cell->GetSource());
        // The annotation lists: the edit mode's cells show the frame (cell 0),
        // the paraxial (1) and panoramic (2) images' lists; every cell of a
        // four-frame page shows its own frame's.
        overlays.DrawCellOverlays(painter, mode, int(i), d, mode == kViewModeFourFrames ? 0 : int(i));
        painter.restore();
    }
}

MCOverlayScene CHalvoraView::OverlayScene()
{
    MCOverlayScene scene;
    CHalvoraDoc* doc = GetDocument();
    scene.m_pDocument = doc;
    scene.m_nMode = GetViewMode();
    scene.m_pLayout = GetLayout(GetViewMode());
    scene.m_nActiveCell = GetActiveCell();
    scene.m_pPlaced = m_gesture.GetNewAnnotation();
    scene.m_bMovingAnnotation = m_gesture.DragsAnnotation();
    if (const MCImage* panoramic = m_images.PanoramicImage())
        scene.m_nPanoramicHeight = panoramic->GetHeight();
    scene.m_nDistanceUnit = m_pPrintImages->GetDistanceUnit();
    scene.m_shown = m_state.Shown();
    MCLineDrawState& lines = scene.m_lines;
    lines.m_nTool = m_nMouseTool;
    lines.m_bShowLines = m_state.IsShown(kShowLines);
    lines.m_bDrawingParaxial = m_gesture.IsDrawingParaxial();
    lines.m_bDrawingPanoramic = m_gesture.IsDrawingPanoramic();
    lines.m_pDrawnSegment = m_gesture.GetDrawnSegment();
    lines.m_pDrawnLine = m_gesture.GetDrawnLine();
    lines.m_pEditSegment = SelectedSegment();
    if (doc) {
        lines.m_pLines = &doc->GetPanoramicLines();
        lines.m_nFrames = doc->GetSeries().GetFrameCount();
        lines.m_nCurrentFrame = doc->GetCurrentFrame();
        lines.m_pixelScale = doc->GetSeries().GetPixelScale();
    }
    return scene;
}

void CHalvoraView::DrawCellImage(
    QPainter& painter, const CellImage& image, double zoom, const MRect& rcDest, const MRect& rcSource)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    const QImage* bitmap = nullptr;
    switch (image.kind) {
    case kCellShowsParaxial:
        bitmap = m_images.ParaxialBitmap();
        break;
    case kCellShowsPanoramic:
        bitmap = m_images.PanoramicBitmap();
        break;
    case kCellShowsOrthoPlane:
        if (MCFrame* frame = doc->GetSeries().GetMprFrame(image.nIndex))
            bitmap = frame->GetBitmap(m_state.IsShown(kShowOverlays));
        break;
    case kCellShows3D:
        return; // the 3D pane covers the cell
    case kCellShowsFrame: {
        const int d = image.nIndex;
        if (d < 0 || uint32_t(d) >= doc->GetSeries().GetFrameCount())
            return;
        bitmap = doc->GetSeries().GetFrameBitmap(uint32_t(d), m_state.IsShown(kShowOverlays));
        DrawFrameImage(painter, d, doc->GetFileOfFrame(uint32_t(d)), doc->GetWindowCenter(uint32_t(d)),
            doc->GetWindowWidth(uint32_t(d)), rcDest, rcSource, bitmap, m_state.IsShown(kShowAnnotations),
            zoom);
        return;
    }
    }
    DrawFrameImage(painter, -1, nullptr, 0, 0, rcDest, rcSource, bitmap, false, zoom);
}
