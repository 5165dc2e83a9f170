/*
 * Builds the print page's bitmaps from the view: the 3D pane's rendering, grabbed in memory and
 * cropped to its content, and each OrthoMPR plane's frame with a name band above it, both doubled
 * before they are returned. A plane image is refused whenever the plane reason is set, which
 * happens for a single-frame series, and the 3D reason is the pane's failure text.
 */
#include "view/ViewPrintImages.h"

#include "view/View3DCell.h"
#include "view/ViewCells.h"

#include "imaging/DibResize.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "imaging/MergeTextBitmap.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "study/CHalvoraDoc.h"

#include <QPainter>

namespace {

// Height of the black band that carries an OrthoMPR image's name.
constexpr int kLabelBand = 30;

// An OrthoMPR frame as printed: its bitmap (with overlays when they are shown)
// below a band that names it by anatomy.
std::unique_ptr<MCBitmap> PrintOrthoImage(CHalvoraDoc* pDoc, int32_t plane, bool bWithOverlays)
{
    const QString label = QString::fromLatin1(OrthoPlaneName(plane));
    if (!pDoc)
        return nullptr;
    MCFrame* pFrame = pDoc->GetSeries().GetMprFrame(plane);
    auto pBitmap = std::make_unique<MCBitmap>();
    if (const QImage* pFrameBitmap = pFrame ? pFrame->GetBitmap(bWithOverlays) : nullptr)
        pBitmap = std::make_unique<MCBitmap>(*pFrameBitmap);
    // A frame without a bitmap leaves an empty MCBitmap, so this returns null for it as for a
    // conversion that returns 0.
    if (!pBitmap->GetBits() || pBitmap->ConvertTo32Bit() == 0)
        return nullptr;
    const int32_t w = pBitmap->GetWidth();
    const int32_t h = pBitmap->GetHeight() + kLabelBand;
    // Growing the height by kLabelBand with the image anchored bottom-centre leaves the new strip
    // at the top; e.g. a 256×256 frame becomes 256×286.
    if (!pBitmap->Resize(w, h, kAnchorBottomCenter, 0))
        return nullptr;
    // The label is drawn on a separate text bitmap of the same size and then merged in; at 4,4 it
    // falls inside the top strip.
    QImage drawing = CreateTextBitmap(w, h);
    if (!drawing.isNull()) {
        QPainter painter(&drawing);
        painter.setFont(SheetFont(12, 400));
        painter.setPen(QColor(255, 255, 0));
        DrawTextTopLeft(painter, 4, 4, label);
    }
    MergeTextBitmap(*pBitmap, drawing);
    pBitmap->ConvertTo24Bit();
    return DoubleBitmap(std::move(pBitmap));
}

} // namespace

std::unique_ptr<MCBitmap> MCViewPrintImages::GetPrint3DImage()
{
    // The rendering in memory; no file passes between the pane and the page.
    const QImage screenshot = m_pane.Get3DImage();
    if (screenshot.isNull())
        return nullptr;
    auto pBitmap = std::make_unique<MCBitmap>(screenshot);
    if (!pBitmap->GetBits())
        return nullptr;
    pBitmap->SetDib(CropDibToContent(pBitmap->TakeDib()));
    return DoubleBitmap(std::move(pBitmap));
}

std::unique_ptr<MCBitmap> MCViewPrintImages::GetPrintPlaneImage(int32_t nPlane) const
{
    if (!GetPrintPlaneReason().isEmpty())
        return nullptr;
    return PrintOrthoImage(m_cells.Document(), nPlane, m_state.IsShown(kShowOverlays));
}

QString MCViewPrintImages::GetPrint3DReason() const
{
    return m_pane.Get3DFailure();
}

QString MCViewPrintImages::GetPrintPlaneReason() const
{
    const CHalvoraDoc* pDoc = m_cells.Document();
    return pDoc && pDoc->GetFrameCount() == 1 ? QString::fromLatin1(kSingleFrameReason) : QString();
}
