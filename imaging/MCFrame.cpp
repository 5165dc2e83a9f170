/*
 * Implements the frame. In normal mode the constructors hand the image to the image history and
 * copy the file's data set. In memory-saving mode the image passed in is only read, and the layer
 * fetches the pixels itself. Both constructors end by taking size, font size and window from the
 * image and giving that window to the layer. SetWindowLevel keeps each new value within the
 * bounds, records the first window history entry, and drops the layer's bitmap and fetched pixels
 * so that the next GetBitmap builds them again.
 */
#include "imaging/MCFrame.h"

#include "imaging/CDicomFile.h"
#include "imaging/DicomOverlay.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"

#include <utility>

namespace {

const QString kBackgroundLayerName = QStringLiteral("Background");

} // namespace

MCImageHistoryEntry::MCImageHistoryEntry(
    std::unique_ptr<MCImage> pImage, std::unique_ptr<CDicomHeader> pHeader)
    : m_pImage(std::move(pImage))
    , m_pHeader(std::move(pHeader))
{
}

MCImageHistoryEntry::MCImageHistoryEntry() = default;
MCImageHistoryEntry::MCImageHistoryEntry(MCImageHistoryEntry&&) noexcept = default;
MCImageHistoryEntry& MCImageHistoryEntry::operator=(MCImageHistoryEntry&&) noexcept = default;
MCImageHistoryEntry::~MCImageHistoryEntry() = default;

MCFrame::MCFrame(CDicomFile* pFile, MCImage* pImage, uint32_t nIndex, bool bMemorySaving)
    : m_bMemorySaving(bMemorySaving)
{
    // A null file leaves the frame with no layer, no header and index 0, and pImage is not taken
    // over even in normal mode.
    if (pFile == nullptr)
        return;
    m_pFile = pFile;
    // pImage stays the caller's on this path; when it is null the frame keeps width, height and
    // window at their defaults.
    if (bMemorySaving) {
        m_pLayer = std::make_unique<MCLayer>(pFile, nIndex);
        m_pLayer->SetName(kBackgroundLayerName);
        m_nIndex = nIndex;
        if (pImage != nullptr) {
            TakeGeometryAndWindow(pImage);
            m_pLayer->SetWindowLevel(m_windowLevel);
        }
        return;
    }
    // Ownership is taken before anything else, so the image is released on every later exit,
    // including a null image that returns with only the header made.
    std::unique_ptr<MCImage> pOwned(pImage);
    m_pHeader = std::make_unique<CDicomHeader>(pFile);
    if (!pOwned)
        return;
    // pImage stays valid after the move because the new history entry now owns it; the layer and
    // TakeGeometryAndWindow use it through that pointer.
    PushImage(std::move(pOwned));
    m_pLayer = std::make_unique<MCLayer>(pFile, pImage, m_pHeader->IsMonochrome1());
    m_pLayer->SetName(kBackgroundLayerName);
    m_nIndex = nIndex;
    TakeGeometryAndWindow(pImage);
    m_pLayer->SetWindowLevel(m_windowLevel);
}

MCFrame::MCFrame(std::unique_ptr<MCImage> pImage)
{
    if (!pImage)
        return;
    // The raw pointer is kept before the move, since pImage is empty once PushImage has it.
    MCImage* pShown = pImage.get();
    PushImage(std::move(pImage));
    m_pLayer = std::make_unique<MCLayer>(nullptr, pShown, false);
    m_pLayer->SetName(kBackgroundLayerName);
    TakeGeometryAndWindow(pShown);
    m_pLayer->SetWindowLevel(m_windowLevel);
}

MCFrame::~MCFrame()
{
    // The layer shows an image of the history: it goes first.
    m_pLayer.reset();
    m_annotations.Clear();
}

void MCFrame::TakeGeometryAndWindow(const MCImage* pImage)
{
    const _MRAWIMAGE* block = pImage->GetRawImage();
    // An image without a block gives size 0 and 0. The width must be set before
    // GetDefaultFontSize, which reads m_nWidth.
    m_nWidth = block ? pImage->GetWidth() : 0;
    m_nHeight = block ? pImage->GetHeight() : 0;
    m_annotations.SetImageSize(uint32_t(m_nWidth), uint32_t(m_nHeight));
    m_annotations.SetDefaultFontSize(GetDefaultFontSize());
    m_windowLevel = MCWindowLevel::FromImage(block);
}

void MCFrame::SetAnnotationDefaults(std::shared_ptr<const MCAnnotationDefaults> pDefaults)
{
    m_annotations.SetDefaults(std::move(pDefaults));
    m_annotations.SetDefaultFontSize(GetDefaultFontSize());
}

int32_t MCFrame::GetDefaultFontSize() const
{
    const MCAnnotationFontSizes& rule = m_annotations.GetDefaults().fontSizes;
    // A zero factor takes the fixed size, which also avoids dividing by zero.
    if (rule.nType == 0 || rule.nFactor == 0)
        return rule.nFixedSize;
    // Width 512 with factor 8 gives x = 64, and the first table entry of at least 2 and at least
    // 64 is returned. Width 4 gives 0.5, so the result is 1. Width 1024 gives 128, so the result
    // is 96.
    const double x = double(m_nWidth) / rule.nFactor;
    if (x <= 1.0)
        return 1;
    if (x >= 96.0)
        return 96;
    for (int size : kAnnotationFontSizes) {
        if (size >= 2 && size >= x)
            return size;
    }
    return 96;
}

void MCFrame::SetWindowLevel(int32_t nCenter, int32_t nWidth)
{
    // Only the first call records the window as it was before any change.
    if (m_wlHistory.empty())
        PushWindowLevel();
    if (!m_pLayer
        || (nCenter == m_pLayer->GetWindowLevel().m_nCenter && nWidth == m_pLayer->GetWindowLevel().m_nWidth))
        return;
    // Each value is checked on its own. With width bounds 1..4096, a call with (40, 5000) changes
    // only the centre. The bitmap is still dropped when neither value is accepted.
    if (m_windowLevel.m_nLowestCenter <= nCenter && nCenter <= m_windowLevel.m_nHighestCenter)
        m_windowLevel.m_nCenter = nCenter;
    if (m_windowLevel.m_nLowestWidth <= nWidth && nWidth <= m_windowLevel.m_nHighestWidth)
        m_windowLevel.m_nWidth = nWidth;
    m_pLayer->SetWindowLevel(m_windowLevel);
    m_pLayer->DeleteBitmap();
    m_pLayer->ReleasePixels();
}

void MCFrame::DropLayer()
{
    m_pLayer.reset();
}

void MCFrame::SetWindowBounds(
    int32_t nLowestCenter, int32_t nHighestCenter, int32_t nLowestWidth, int32_t nHighestWidth)
{
    m_windowLevel.m_nLowestCenter = nLowestCenter;
    m_windowLevel.m_nHighestCenter = nHighestCenter;
    m_windowLevel.m_nLowestWidth = nLowestWidth;
    m_windowLevel.m_nHighestWidth = nHighestWidth;
}

QImage* MCFrame::GetBitmap(bool bWithOverlays)
{
    if (!m_pLayer)
        return nullptr;
    // Overlays are painted only when the bitmap is newly built. A cached bitmap is returned as it
    // is, so a later call with bWithOverlays true adds nothing to a plain bitmap.
    if (!m_pLayer->HasBitmap()) {
        m_pLayer->GetBitmap();
        if (bWithOverlays)
            DrawOverlays(m_nIndex);
    }
    return m_pLayer->GetCachedBitmap();
}

void MCFrame::DrawOverlays(uint32_t nFrameIndex)
{
    if (!m_pLayer || m_pFile == nullptr)
        return;
    const MCImage* pImage = m_pLayer->GetPixels();
    // The layer's GetBitmap builds the bitmap when it is missing and returns true at once when it
    // is cached.
    if (pImage == nullptr || !m_pLayer->GetBitmap())
        return;
    const int32_t width = pImage->GetWidth(), height = pImage->GetHeight();
    for (const MOverlayPlane& plane : FindOverlayPlanes(*m_pFile)) {
        // Planes larger than the image are skipped.
        if (width < plane.nColumns || height < plane.nRows || !plane.bHasData
            || !plane.IsOnFrame(nFrameIndex))
            continue;
        PaintOverlayPlane(*m_pLayer->GetCachedBitmap(), plane);
    }
}

int32_t MCFrame::PushWindowLevel()
{
    TruncateWindowLevelHistory();
    m_wlHistory.push_back(m_windowLevel);
    m_nCurrentWindowLevel = int32_t(m_wlHistory.size()) - 1;
    return m_nCurrentWindowLevel;
}

void MCFrame::TruncateWindowLevelHistory()
{
    // A current index of -1 resizes the history to 0 entries and then frees its storage.
    m_wlHistory.resize(size_t(m_nCurrentWindowLevel + 1));
    if (m_nCurrentWindowLevel < 0)
        m_wlHistory.shrink_to_fit();
}

void MCFrame::ClearWindowLevelHistory()
{
    m_wlHistory.clear();
    m_wlHistory.shrink_to_fit();
    m_nCurrentWindowLevel = -1;
}

void MCFrame::PushImage(std::unique_ptr<MCImage> pImage)
{
    // In memory-saving mode the image is released here, when pImage goes out of scope.
    if (m_bMemorySaving)
        return;
    TruncateImageHistory();
    std::unique_ptr<CDicomHeader> pHeaderCopy;
    // The first entry gets no data set, because nothing is current before it.
    if (m_nCurrentImage >= 0) {
        if (const CDicomHeader* pHeader = m_imageHistory[size_t(m_nCurrentImage)].GetHeader())
            pHeaderCopy = std::make_unique<CDicomHeader>(pHeader);
    }
    m_imageHistory.emplace_back(std::move(pImage), std::move(pHeaderCopy));
    m_nCurrentImage = int32_t(m_imageHistory.size()) - 1;
}

void MCFrame::TruncateImageHistory()
{
    if (m_bMemorySaving || m_imageHistory.empty())
        return;
    // The image on show is never among the entries dropped: they all lie after
    // the current one.
    m_imageHistory.resize(size_t(m_nCurrentImage + 1));
    if (m_nCurrentImage < 0)
        m_imageHistory.shrink_to_fit();
}
