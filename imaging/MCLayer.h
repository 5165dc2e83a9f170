#pragma once

// The image layer of a frame ("Background"): the pixels (MCImage), whether they
// are shown inverted (MONOCHROME1), the window/level copy of the frame, and the
// cached 24-bit display bitmap rendered from them (a QImage in Format_BGR888,
// pixels stored blue, green, red).
//
// A layer over an image shows an image that someone else owns (the frame's
// image history). A lazy layer (memory-saving frames) has no image until its
// pixels are first asked for: it then has its file build the frame and, when the
// file is in deferred mode, takes the image over and owns it until the next
// window change drops it again.
//
// GetPixels may be called for one layer from several threads at once (the
// OrthoMPR workers); it is serialised per layer, and the file serialises its
// frame building. A thread that may not wait (the paint, MDecodeWithoutWaiting)
// gets null at once while another thread builds the frame, and is told when
// that build ends (AddDecodeMemoryListener). Everything else runs on the
// user-interface thread.

#include "imaging/ColorMap.h"
#include "imaging/MCWindowLevel.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class CDicomFile;
class MCImage;

class MCLayer {
public:
    // Over an image (not owned); no bitmap, frame index 0, no fetching.
    MCLayer(CDicomFile* pFile, MCImage* pImage, bool bInvert);
    // Lazy: no image yet; inverted when the file is MONOCHROME1.
    MCLayer(CDicomFile* pFile, uint32_t nFrameIndex);
    ~MCLayer();
    MCLayer(const MCLayer&) = delete;
    MCLayer& operator=(const MCLayer&) = delete;

    // The pixels: the image the layer has, or (with a file) frame m_nFrameIndex
    // of the file, built when needed; its colour map and window are set from the
    // layer. Null when the frame cannot be built.
    MCImage* GetPixels();
    // Builds the bitmap once from the pixels (8-bit colour-palette images through
    // a 24-bit copy); true when there is one.
    bool GetBitmap();
    // Copies the window; the centre and width also go into the image's block.
    void SetWindowLevel(const MCWindowLevel& windowLevel);

    // The bitmap of an image through its block's window, with the file's Pixel
    // Padding Value when a file is given (RenderLayerBitmap); null on failure.
    static std::unique_ptr<QImage> CreateBitmap(CDicomFile* pFile, const MCImage& image, bool bInvert);

    // Drops the cached bitmap.
    void DeleteBitmap() { m_pBitmap.reset(); }
    // Whether the layer fetches its pixels from its file on demand.
    bool FetchesPixels() const { return m_pFile != nullptr && m_bOwnsImage; }
    // A fetching layer forgets its pixels (deleting the image it took over); the
    // next GetPixels builds the frame again. Nothing for other layers.
    void ReleasePixels();

    const QString& GetName() const { return m_strName; }
    void SetName(const QString& strName) { m_strName = strName; }
    // The image the layer has now, without fetching it (null before a fetching
    // layer's first GetPixels and after ReleasePixels).
    MCImage* GetImage() const { return m_pImage; }
    // Whether the pixels are shown inverted (MONOCHROME1).
    bool IsInverted() const { return m_bInvert; }
    // The bitmap built so far; null until GetBitmap builds it and after
    // DeleteBitmap.
    QImage* GetCachedBitmap() const { return m_pBitmap.get(); }
    bool HasBitmap() const { return m_pBitmap != nullptr; }
    // The file the pixels come from (not owned); null over a reformatted image.
    CDicomFile* GetFile() const { return m_pFile; }
    // The frame of the file a fetching layer builds.
    uint32_t GetFrameIndex() const { return m_nFrameIndex; }
    // The colour map the fetched pixels are shown through: grey.
    int32_t GetColorMap() const { return m_nColorMap; }
    const MCWindowLevel& GetWindowLevel() const { return m_windowLevel; }

private:
    QString m_strName;
    MCImage* m_pImage = nullptr; // read it; release it with ReleasePixels
    bool m_bInvert = false;
    std::unique_ptr<QImage> m_pBitmap;
    CDicomFile* m_pFile = nullptr; // not owned
    uint32_t m_nFrameIndex = 0;
    int32_t m_nColorMap = kColorMapGray;
    MCWindowLevel m_windowLevel;
    bool m_bOwnsImage = false;

    std::unique_ptr<MCImage> m_pTakenImage; // the image taken over from the file
    std::mutex m_pixelsMutex;
};
