#include "imaging/MCLayer.h"

#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/LayerBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"

#include <QScopeGuard>

#include <new>

MCLayer::MCLayer(CDicomFile* pFile, MCImage* pImage, bool bInvert)
    : m_pImage(pImage)
    , m_bInvert(bInvert)
    , m_pFile(pFile)
{
}

MCLayer::MCLayer(CDicomFile* pFile, uint32_t nFrameIndex)
    : m_bInvert(pFile != nullptr && pFile->IsMonochrome1())
    , m_pFile(pFile)
    , m_nFrameIndex(nFrameIndex)
    , m_bOwnsImage(true)
{
}

MCLayer::~MCLayer() = default;

MCImage* MCLayer::GetPixels()
{
    std::unique_lock lock(m_pixelsMutex, std::defer_lock);
    // The thread that paints does not wait while another thread builds the
    // frame (which may wait for memory itself): it asks again once the lock
    // is let go.
    if (!LockForDecode(lock))
        return nullptr;
    const auto letGo = qScopeGuard([&lock] {
        lock.unlock();
        NoteFrameBuildEnded();
    });
    if (m_pImage != nullptr)
        return m_pImage;
    if (m_pFile == nullptr)
        return nullptr;
    // A deferred file hands the frame over: its slot is emptied and the image is
    // the layer's alone. Any other file keeps the image in its slot, so the layer
    // only borrows it.
    MCImage* pImage = nullptr;
    if (m_pFile->IsDeferred()) {
        pImage = m_pFile->TakeFrameImage(m_nFrameIndex);
        m_pTakenImage.reset(pImage);
    } else {
        pImage = m_pFile->GetFrameImage(m_nFrameIndex);
    }
    if (pImage == nullptr)
        return nullptr;
    pImage->SetColorMap(m_nColorMap);
    if (_MRAWIMAGE* block = pImage->GetRawImage()) {
        block->nWindowCenter = m_windowLevel.m_nCenter;
        block->nWindowWidth = m_windowLevel.m_nWidth;
    }
    m_pImage = pImage;
    return pImage;
}

void MCLayer::ReleasePixels()
{
    if (!FetchesPixels())
        return;
    std::lock_guard lock(m_pixelsMutex);
    m_pImage = nullptr;
    m_pTakenImage.reset();
}

bool MCLayer::GetBitmap()
{
    if (m_pBitmap)
        return true;
    MCImage* pImage = GetPixels();
    if (pImage == nullptr)
        return false;
    // An 8-bit image with a colour palette is shown in its colours: rendered from
    // a 24-bit copy (or as it is when no copy can be made).
    const MCImage* pRendered = pImage;
    std::unique_ptr<MCImage> pCopy;
    const _MRAWIMAGE* block = pImage->GetRawImage();
    if (block && block->nBitsPerPixel == 8 && RawImageHasColorPalette(block)) {
        pCopy.reset(new (std::nothrow) MCImage(*pImage));
        if (pCopy && pCopy->GetRawImage() && pCopy->ConvertTo24Bit() != 0)
            pRendered = pCopy.get();
    }
    m_pBitmap = CreateBitmap(m_pFile, *pRendered, m_bInvert);
    return m_pBitmap != nullptr;
}

void MCLayer::SetWindowLevel(const MCWindowLevel& windowLevel)
{
    m_windowLevel = windowLevel;
    if (m_pImage != nullptr) {
        if (_MRAWIMAGE* block = m_pImage->GetRawImage()) {
            block->nWindowCenter = windowLevel.m_nCenter;
            block->nWindowWidth = windowLevel.m_nWidth;
        }
    }
}

std::unique_ptr<QImage> MCLayer::CreateBitmap(CDicomFile* pFile, const MCImage& image, bool bInvert)
{
    std::optional<int32_t> padding;
    int32_t nPadding = 0;
    if (pFile != nullptr && pFile->GetPixelPaddingValue(&nPadding))
        padding = nPadding;
    QImage bitmap = RenderLayerBitmap(image, bInvert, padding);
    if (bitmap.isNull())
        return nullptr;
    return std::unique_ptr<QImage>(new (std::nothrow) QImage(std::move(bitmap)));
}
