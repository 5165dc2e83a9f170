#pragma once

// The images the study volume reformats for the edit mode's cells, with the
// display bitmaps the view draws: the panoramic image of the current panoramic
// line, the image along its current paraxial line and along its live paraxial.
// Each image is asked of the study volume and rendered through its window, then
// turned by the view's orientation flags. The view owns one and reaches it
// through Images(); what it needs of the view (the document shown, a cell
// fitted to a new bitmap) it gets through an MCReformattedImagesHost.

#include "paint/DisplayBitmap.h"
#include "view/ViewWidget.h"

#include <QImage>

#include <cstdint>
#include <memory>

class CHalvoraDoc;
class MCImage;
class MCLineSegment;
class MCPanoramicLine;

class MCReformattedImages {
public:
    explicit MCReformattedImages(MCReformattedImagesHost& host);
    MCReformattedImages(const MCReformattedImages&) = delete;
    MCReformattedImages& operator=(const MCReformattedImages&) = delete;

    // The image rendered through its window (RenderDisplayBitmap), then turned
    // by the orientation flags. Null for a null image or when memory runs out.
    std::unique_ptr<QImage> CreateDisplayBitmap(const MCImage* pImage, bool bInvert) const;
    // Whether the current file is MONOCHROME1 (false without one).
    bool IsCurrentFileInverted() const;

    // The panoramic image of the document's current panoramic line, then its
    // paraxial image (RefreshParaxialImage); none without a current line.
    void RefreshPanoramicImage(CHalvoraDoc* pDoc);
    // The image along the current paraxial line of the current panoramic line;
    // none without one.
    void RefreshParaxialImage(CHalvoraDoc* pDoc);
    void FreeReformattedImages();
    // Every image built again from the view's document: the panoramic cell and
    // (unless it shows the live paraxial) the paraxial cell fitted to their
    // new bitmaps.
    void RefreshReformattedImages();

    // The panoramic image of a line / the image along a segment shifted as the
    // line is, in place of the one shown; the new bitmap, or null (and no
    // image) without a document, line or segment or when it cannot be made.
    const QImage* BuildPanoramicImageOf(MCPanoramicLine* pLine);
    const QImage* BuildParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY);
    // The image along the line's live paraxial (shifted as the line is), in
    // place of the one shown; its bitmap, or null without a live paraxial or
    // when the bitmap cannot be made (the image then stays).
    const QImage* BuildLiveParaxialImageOf(const MCPanoramicLine& line);
    void FreeParaxialImage();

    // The images and their display bitmaps; null for none.
    const MCImage* ParaxialImage() const { return m_paraxial.image.get(); }
    const MCImage* LiveParaxialImage() const { return m_liveParaxial.image.get(); }
    const MCImage* PanoramicImage() const { return m_panoramic.image.get(); }
    const QImage* ParaxialBitmap() const { return m_paraxial.bitmap.get(); }
    const QImage* LiveParaxialBitmap() const { return m_liveParaxial.bitmap.get(); }
    const QImage* PanoramicBitmap() const { return m_panoramic.bitmap.get(); }

    // How display bitmaps are turned; flipped top to bottom by the user option
    // "UpsideDown".
    MCDisplayOrientation& Orientation() { return m_orientation; }

private:
    struct Shown {
        std::unique_ptr<MCImage> image;
        std::unique_ptr<QImage> bitmap;
        void Reset();
    };
    // The slot shows the image, with its bitmap when there is an image; the
    // bitmap or null.
    const QImage* Show(Shown& shown, std::unique_ptr<MCImage> image, bool bInvert) const;
    void ResetAll();
    // Tells the host that the images were replaced.
    void Replaced() const;

    MCReformattedImagesHost& m_host;
    Shown m_paraxial;
    Shown m_liveParaxial;
    Shown m_panoramic;
    MCDisplayOrientation m_orientation;
};
