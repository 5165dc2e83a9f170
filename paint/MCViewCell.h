#pragma once

// One cell of a view layout: the image shown there, its zoom, and the mapping
// between image pixels and client pixels as two rectangles. The source
// rectangle is the visible part of the image in image pixels, half-open (right
// and bottom lie just outside, so right - left columns are shown); the
// destination rectangle is where that part is drawn, in client coordinates.
//
// The view keeps both zoom factors equal; "the zoom" of a cell is the smaller.

#include "platform/PlatformTypes.h"

#include <cstdint>

// The smallest zoom a cell takes. Fit computations of a cell too small for its
// image, and any zoom at or below 0 handed to SetZoom, give this instead.
inline constexpr double kMinCellZoom = 0.001;

class MCViewCell {
public:
    // The smaller of the two factors.
    double GetZoom() const { return m_dZoomX < m_dZoomY ? m_dZoomX : m_dZoomY; }

    // Stores the zoom factors and recomputes the source and destination
    // rectangles from the cell rectangle and the image size:
    //   without an image both become the cell rectangle;
    //   an image narrower than the cell at this zoom is centred in it and shown
    //   whole (source 0 .. width);
    //   otherwise the destination is the cell's span and the source the centred
    //   span of trunc(cell span / zoom + 0.5) image pixels.
    // Each axis on its own. Factors at or below 0 (or not numbers) become
    // kMinCellZoom.
    void SetZoom(double dZoomX, double dZoomY);
    // The same for an image drawn as if it were nShownWidth x nShownHeight while
    // its stored size (the image size here) differs: the destination follows the
    // shown size, the source stays in stored pixels. A shown size of 0 or less
    // is taken as the stored size.
    void SetZoomForSize(double dZoomX, double dZoomY, int32_t nShownWidth, int32_t nShownHeight);

    bool HasImage() const { return m_nImageWidth != 0 && m_nImageHeight != 0; }

    double m_dZoomX = 1.0;
    double m_dZoomY = 1.0;
    MRect m_rcCell;
    MRect m_rcSource;
    MRect m_rcDest;
    uint32_t m_nImageWidth = 0;
    uint32_t m_nImageHeight = 0;
};
