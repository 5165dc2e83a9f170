#pragma once

// One cell of a view layout: the image shown there, its zoom, and the mapping
// between image pixels and client pixels as two rectangles. The source
// rectangle is the visible part of the image in image pixels, half-open (right
// and bottom lie just outside, so right - left columns are shown); the
// destination rectangle is where that part is drawn, in client coordinates.
//
// The view keeps both zoom factors equal; "the zoom" of a cell is the smaller.
// An image whose pixels are not square (an axial frame with a non-square
// pixel spacing) is drawn at its physical proportions: each pixel is
// m_dPixelWidth x m_dPixelHeight screen pixels at zoom 1, the shorter side 1.
// Square pixels (1 x 1) give the mapping of a plain zoom exactly.

#include "platform/PlatformTypes.h"

#include <cstdint>

// The smallest zoom a cell takes. Fit computations of a cell too small for its
// image, and any zoom at or below 0 handed to SetZoom, give this instead.
inline constexpr double kMinCellZoom = 0.001;

class MCViewCell {
public:
    // The smaller of the two factors.
    double GetZoom() const { return m_dZoomX < m_dZoomY ? m_dZoomX : m_dZoomY; }
    double GetZoomX() const { return m_dZoomX; }
    double GetZoomY() const { return m_dZoomY; }
    // Where the cell lies on the client.
    const MRect& GetCellRect() const { return m_rcCell; }
    // The visible part of the image, in image pixels (half-open).
    const MRect& GetSource() const { return m_rcSource; }
    // Where that part is drawn, in client coordinates.
    const MRect& GetDest() const { return m_rcDest; }
    // The stored size of the image shown; 0 x 0 without one.
    uint32_t GetImageWidth() const { return m_nImageWidth; }
    uint32_t GetImageHeight() const { return m_nImageHeight; }
    // The size of one image pixel at zoom 1 (SetPixelAspect).
    double GetPixelWidth() const { return m_dPixelWidth; }
    double GetPixelHeight() const { return m_dPixelHeight; }

    // The cell's place and the image's stored size; the source and
    // destination follow at the next SetZoom.
    void SetCellRect(const MRect& rcCell) { m_rcCell = rcCell; }
    void SetImageSize(uint32_t nWidth, uint32_t nHeight)
    {
        m_nImageWidth = nWidth;
        m_nImageHeight = nHeight;
    }

    // Stores the zoom factors and recomputes the source and destination
    // rectangles from the cell rectangle and the image size:
    //   without an image both become the cell rectangle;
    //   an image narrower than the cell at this zoom is centred in it and shown
    //   whole (source 0 .. width);
    //   otherwise the destination is the cell's span and the source the centred
    //   span of trunc(cell span / zoom + 0.5) image pixels.
    // Each axis on its own, the image taken at its shown size (GetShownWidth,
    // GetShownHeight). Factors at or below 0 (or not numbers) become
    // kMinCellZoom.
    void SetZoom(double dZoomX, double dZoomY);
    // The same for an image drawn as if it were nShownWidth x nShownHeight while
    // its stored size (the image size here) differs: the destination follows the
    // shown size, the source stays in stored pixels. A shown size of 0 or less
    // is taken as the stored size. For cells with square pixels: the points on
    // such an image are taken in pixels of the shown size (ScreenToShownImage).
    void SetZoomForSize(double dZoomX, double dZoomY, int32_t nShownWidth, int32_t nShownHeight);
    // Scrolls the image: the source moves by (dx, dy) image pixels, the zoom
    // and the destination stay (the next SetZoom centres it again). The caller
    // keeps the source on the image (ScrollCellSource).
    void OffsetSource(int64_t dx, int64_t dy);
    // Draws rcSource of the image at rcDest at that zoom (both factors, taken
    // as SetZoom takes them), whatever the cell rectangle and the image size:
    // for painting through a mapping made by hand rather than by a layout (a
    // printed sheet, a test picture). The next SetZoom recomputes both.
    void SetFixedMapping(double dZoom, const MRect& rcSource, const MRect& rcDest);

    // The size of one image pixel at zoom 1; values at or below 0 (or not
    // numbers) become 1. The zoom is applied again by the next SetZoom.
    void SetPixelAspect(double dPixelWidth, double dPixelHeight);
    // The pixel size of a frame whose columns are dColumnScale row spacings
    // wide (column spacing / row spacing): a x 1, or 1 x 1 / a for narrow
    // columns, so that the shorter side stays one screen pixel at zoom 1.
    void SetFramePixelAspect(double dColumnScale);
    // The image's size at zoom 1: the stored size times the pixel size,
    // rounded (the stored size for square pixels).
    uint32_t GetShownWidth() const;
    uint32_t GetShownHeight() const;

    bool HasImage() const { return m_nImageWidth != 0 && m_nImageHeight != 0; }

private:
    void SetZoomWithScales(double dZoomX, double dZoomY, double dScaleX, double dScaleY);

    double m_dZoomX = 1.0;
    double m_dZoomY = 1.0;
    MRect m_rcCell;
    MRect m_rcSource;
    MRect m_rcDest;
    uint32_t m_nImageWidth = 0;
    uint32_t m_nImageHeight = 0;
    double m_dPixelWidth = 1.0;
    double m_dPixelHeight = 1.0;
};
