/*
 * Holds three reformatted views of a document's current panoramic line: the panoramic image, the
 * current paraxial image and the live paraxial image. Each is kept as a Shown pair of the built
 * MCImage and its display bitmap. Every build resets its pair, collects messages in an
 * MCBuildStatus that ShowBuildMessages reports, and calls the host's OnReformattedImagesReplaced
 * so the host can repaint. Bitmaps are rendered with the current orientation and are inverted when
 * the current file is MONOCHROME1.
 */
#include "view/MCReformattedImages.h"

#include "view/BuildMessages.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"

namespace {

// The current panoramic line of the document; null for none.
MCPanoramicLine* CurrentPanoramicLine(CHalvoraDoc* doc)
{
    return doc ? doc->GetCurrentPanoramicLine() : nullptr;
}

// The image reformatted along a paraxial line, shifted as its panoramic line is.
std::unique_ptr<MCImage> ReformatAlong(
    CHalvoraDoc& doc, MCLineSegment& segment, const MCPanoramicLine& line, MCBuildStatus& status)
{
    return doc.GetSeries().ReformatAlongSegment(&segment, line.GetShiftX(), line.GetShiftY(), status);
}

} // namespace

void MCReformattedImages::Shown::Reset()
{
    // Drops both image and bitmap together, so a reset pair never shows a stale bitmap.
    image.reset();
    bitmap.reset();
}

MCReformattedImages::MCReformattedImages(MCReformattedImagesHost& host)
    : m_host(host)
{
}

std::unique_ptr<QImage> MCReformattedImages::CreateDisplayBitmap(const MCImage* pImage, bool bInvert) const
{
    // The vertical flip (the "UpsideDown" option) comes with the rendering;
    // the other turns follow it.
    std::unique_ptr<QImage> bitmap = RenderDisplayBitmap(pImage, bInvert, m_orientation.m_bFlipVertical);
    // A failed render is returned as it is, so callers see null and skip fitting.
    if (!bitmap || bitmap->isNull())
        return bitmap;
    // The orientation pass runs only when a horizontal flip or a rotation is needed.
    if (m_orientation.m_bFlipHorizontal || m_orientation.m_bRotate270 || m_orientation.m_bRotate90) {
        MCDisplayOrientation turns = m_orientation;
        turns.m_bFlipVertical = false; // done while rendering
        *bitmap = OrientDisplayBitmap(*bitmap, turns);
    }
    return bitmap;
}

bool MCReformattedImages::IsCurrentFileInverted() const
{
    CHalvoraDoc* doc = m_host.ImagesDocument();
    const CDicomFile* file = doc ? doc->GetCurrentFile() : nullptr;
    // True only with a document, a current file and a MONOCHROME1 photometric interpretation,
    // where low values display as white.
    return file && file->IsMonochrome1();
}

const QImage* MCReformattedImages::Show(Shown& shown, std::unique_ptr<MCImage> image, bool bInvert) const
{
    // The bitmap is only replaced when an image arrived, so callers reset the pair first;
    // otherwise a null image leaves the old bitmap in place.
    shown.image = std::move(image);
    if (shown.image)
        shown.bitmap = CreateDisplayBitmap(shown.image.get(), bInvert);
    return shown.bitmap.get();
}

void MCReformattedImages::Replaced() const
{
    m_host.OnReformattedImagesReplaced();
}

void MCReformattedImages::ResetAll()
{
    m_paraxial.Reset();
    m_liveParaxial.Reset();
    m_panoramic.Reset();
}

void MCReformattedImages::RefreshPanoramicImage(CHalvoraDoc* pDoc)
{
    m_panoramic.Reset();
    MCBuildStatus status;
    if (MCPanoramicLine* line = CurrentPanoramicLine(pDoc))
        Show(m_panoramic, pDoc->GetSeries().BuildPanoramicImage(line, status), IsCurrentFileInverted());
    // These messages are shown before RefreshParaxialImage reports its own build.
    ShowBuildMessages(status);
    RefreshParaxialImage(pDoc);
}

void MCReformattedImages::RefreshParaxialImage(CHalvoraDoc* pDoc)
{
    m_paraxial.Reset();
    MCPanoramicLine* line = CurrentPanoramicLine(pDoc);
    MCLineSegment* paraxial = line ? line->Paraxials().GetCurrent() : nullptr;
    MCBuildStatus status;
    if (paraxial)
        Show(m_paraxial, ReformatAlong(*pDoc, *paraxial, *line, status), IsCurrentFileInverted());
    // The host is told before the messages are shown.
    Replaced();
    ShowBuildMessages(status);
}

void MCReformattedImages::FreeReformattedImages()
{
    ResetAll();
    Replaced();
}

void MCReformattedImages::RefreshReformattedImages()
{
    ResetAll();
    CHalvoraDoc* doc = m_host.ImagesDocument();
    MCBuildStatus status;
    // A single status covers both builds, so their messages are shown together once.
    if (MCPanoramicLine* line = CurrentPanoramicLine(doc)) {
        const bool invert = IsCurrentFileInverted();
        if (const QImage* bitmap
            = Show(m_panoramic, doc->GetSeries().BuildPanoramicImage(line, status), invert))
            m_host.FitCellToBitmap(kEditCellPanoramic, *bitmap);
        if (MCLineSegment* paraxial = line->Paraxials().GetCurrent()) {
            const QImage* bitmap = Show(m_paraxial, ReformatAlong(*doc, *paraxial, *line, status), invert);
            // While the host shows the live paraxial, the paraxial cell keeps its size.
            if (bitmap && !m_host.ShowsLiveParaxial())
                m_host.FitCellToBitmap(kEditCellParaxial, *bitmap);
        }
    }
    Replaced();
    ShowBuildMessages(status);
}

const QImage* MCReformattedImages::BuildPanoramicImageOf(MCPanoramicLine* pLine)
{
    m_panoramic.Reset();
    CHalvoraDoc* doc = m_host.ImagesDocument();
    MCBuildStatus status;
    // When rendering fails, the image is dropped as well, so image and bitmap are null together.
    if (doc && pLine
        && !Show(m_panoramic, doc->GetSeries().BuildPanoramicImage(pLine, status), IsCurrentFileInverted()))
        m_panoramic.image.reset();
    Replaced();
    ShowBuildMessages(status);
    return m_panoramic.bitmap.get();
}

const QImage* MCReformattedImages::BuildParaxialImageOf(
    MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY)
{
    m_paraxial.Reset();
    CHalvoraDoc* doc = m_host.ImagesDocument();
    MCBuildStatus status;
    if (doc && pSegment
        && !Show(m_paraxial, doc->GetSeries().ReformatAlongSegment(pSegment, nShiftX, nShiftY, status),
            IsCurrentFileInverted()))
        m_paraxial.image.reset();
    Replaced();
    ShowBuildMessages(status);
    return m_paraxial.bitmap.get();
}

const QImage* MCReformattedImages::BuildLiveParaxialImageOf(const MCPanoramicLine& line)
{
    m_liveParaxial.Reset();
    CHalvoraDoc* doc = m_host.ImagesDocument();
    MCBuildStatus status;
    // Nothing is built without a live paraxial, but the host is still told that the images were
    // replaced.
    if (doc && line.GetLiveParaxial())
        Show(m_liveParaxial, ReformatAlong(*doc, *line.GetLiveParaxial(), line, status),
            IsCurrentFileInverted());
    Replaced();
    ShowBuildMessages(status);
    return m_liveParaxial.bitmap.get();
}

void MCReformattedImages::FreeParaxialImage()
{
    m_paraxial.Reset();
    Replaced();
}
