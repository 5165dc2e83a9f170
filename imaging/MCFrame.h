#pragma once

// One frame of the loaded series, or one reformatted image (OrthoMPR planes):
// its place in its source file, its "Background" layer, its size, its
// annotations and its window/level state with the history of window changes.
//
// A frame made in normal mode owns its image (through the image history) and a
// copy of its file's data set. A frame made in memory-saving mode keeps no
// pixels of its own: its lazy layer decodes the frame from the file when asked
// and drops the pixels again on every window change.

#include "imaging/MCAnnotationList.h"
#include "imaging/MCWindowLevel.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class CDicomFile;
class CDicomHeader;
class MCImage;
class MCLayer;

// One entry of a frame's image history: an image and, optionally, the data set
// that goes with it. Both owned.
class MCImageHistoryEntry {
public:
    MCImageHistoryEntry();
    MCImageHistoryEntry(std::unique_ptr<MCImage> pImage, std::unique_ptr<CDicomHeader> pHeader);
    MCImageHistoryEntry(MCImageHistoryEntry&&) noexcept;
    MCImageHistoryEntry& operator=(MCImageHistoryEntry&&) noexcept;
    ~MCImageHistoryEntry();

    MCImage* GetImage() const { return m_pImage.get(); }
    // Null when the entry has no data set of its own.
    const CDicomHeader* GetHeader() const { return m_pHeader.get(); }

private:
    std::unique_ptr<MCImage> m_pImage;
    std::unique_ptr<CDicomHeader> m_pHeader;
};

class MCFrame {
public:
    // Frame k of a file. Normal mode: the frame takes the image over (null
    // allowed: then it has no layer) and copies the file's data set. Memory-saving
    // mode: the image is only read for the frame's size and window (the series
    // passes frame 0's image for every frame of a file) and stays the caller's;
    // the layer fetches the pixels from the file. A null file gives an empty frame
    // that takes nothing over.
    MCFrame(CDicomFile* pFile, MCImage* pImage, uint32_t nIndex, bool bMemorySaving);
    // A reformatted image, taken over (null allowed: then no layer).
    explicit MCFrame(std::unique_ptr<MCImage> pImage);
    ~MCFrame();
    MCFrame(const MCFrame&) = delete;
    MCFrame& operator=(const MCFrame&) = delete;

    // A new centre and width, each kept only within its bounds; the bitmap (and
    // the fetched pixels of a memory-saving frame) is dropped when either changes.
    // The first call records the state before it in the window history.
    void SetWindowLevel(int32_t nCenter, int32_t nWidth);
    // The layer's bitmap, built on first request (with the overlays painted
    // when bWithOverlays); null without a layer or pixels. Owned by the layer.
    QImage* GetBitmap(bool bWithOverlays);
    // Paints the file's graphics overlay planes that belong to frame nFrameIndex
    // into the layer's bitmap.
    void DrawOverlays(uint32_t nFrameIndex);
    // The annotation font size by the font size rule of the annotation list's
    // defaults: automatic from the image width, or the fixed size.
    int32_t GetDefaultFontSize() const;
    // New defaults for the annotation list (shared with the holder's other
    // lists), whose default font size follows them.
    void SetAnnotationDefaults(std::shared_ptr<const MCAnnotationDefaults> pDefaults);

    // Window history: appends a copy of the current state after dropping anything
    // after the current entry; returns the new current index.
    int32_t PushWindowLevel();
    void TruncateWindowLevelHistory();
    void ClearWindowLevelHistory();
    // Image history (not in memory-saving mode, where the image is dropped):
    // appends the image with a copy of the current entry's data set.
    void PushImage(std::unique_ptr<MCImage> pImage);
    void TruncateImageHistory();

    // Frame index within the source file.
    uint32_t GetIndex() const { return m_nIndex; }
    // The source file (not owned); null for a reformatted image.
    CDicomFile* GetFile() const { return m_pFile; }
    // Normal mode: the copy of the file's data set; null otherwise.
    const CDicomHeader* GetHeader() const { return m_pHeader.get(); }
    // The "Background" layer; null without an image.
    MCLayer* GetLayer() { return m_pLayer.get(); }
    const MCLayer* GetLayer() const { return m_pLayer.get(); }
    // Deletes the layer: the frame is then one without pixels, as when its
    // image could not be made (tests).
    void DropLayer();
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    // The frame's annotations, edited in place through the list's own
    // operations (every edit there makes a snapshot).
    MCAnnotationList& Annotations() { return m_annotations; }
    const MCAnnotationList& Annotations() const { return m_annotations; }
    // The window the frame is shown with, and its bounds.
    const MCWindowLevel& GetWindowLevel() const { return m_windowLevel; }
    // Sets the bounds SetWindowLevel keeps the centre and width within (a
    // series shares the bounds of all its frames); the window itself stays.
    void SetWindowBounds(
        int32_t nLowestCenter, int32_t nHighestCenter, int32_t nLowestWidth, int32_t nHighestWidth);

    // The window history and its current entry (-1 before the first push).
    const std::vector<MCWindowLevel>& GetWindowLevelHistory() const { return m_wlHistory; }
    int32_t GetCurrentWindowLevelEntry() const { return m_nCurrentWindowLevel; }
    // The image history and its current entry (-1 while it is empty).
    const std::vector<MCImageHistoryEntry>& GetImageHistory() const { return m_imageHistory; }
    int32_t GetCurrentImageEntry() const { return m_nCurrentImage; }

private:
    // Size, annotation image size and font size, and the window, from an image.
    void TakeGeometryAndWindow(const MCImage* pImage);

    uint32_t m_nIndex = 0; // frame index within the source file
    CDicomFile* m_pFile = nullptr; // not owned; null for a reformatted image
    std::unique_ptr<CDicomHeader> m_pHeader; // normal mode: copy of the file's data set
    std::unique_ptr<MCLayer> m_pLayer;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    MCAnnotationList m_annotations;
    std::vector<MCImageHistoryEntry> m_imageHistory;
    int32_t m_nCurrentImage = -1;
    MCWindowLevel m_windowLevel;
    std::vector<MCWindowLevel> m_wlHistory;
    int32_t m_nCurrentWindowLevel = -1;
    bool m_bMemorySaving = false;
};
