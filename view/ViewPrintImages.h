#pragma once

// The study view's images for the study print and the frame export
// (MCPrintSource): the 3D pane's rendering and the OrthoMPR images as the
// page shows them, the unit of the view's distance
// labels and what the view shows.

#include "imaging/DistanceLabel.h"
#include "paint/PrintSource.h"
#include "view/MCViewState.h"

class MCView3DCell;
class MCViewCells;

class MCViewPrintImages final : public MCPrintSource {
public:
    // The 3D pane's rendering and the document's OrthoMPR images (whose
    // bitmaps are made when first asked for).
    MCViewPrintImages(MCView3DCell& pane, MCViewCells& cells, const MCViewState& state)
        : m_pane(pane)
        , m_cells(cells)
        , m_state(state)
    {
    }

    // Doubled in width and height; null when there is nothing to show. The 3D
    // pane's rendering (MCView3DCell::Get3DImage) cropped to its content; an
    // OrthoMPR plane's image below a black band that carries its name.
    std::unique_ptr<MCBitmap> GetPrint3DImage() override;
    // What the 3D cell's caption says when the pane shows nothing.
    QString GetPrint3DReason() const override;
    std::unique_ptr<MCBitmap> GetPrintPlaneImage(int32_t nPlane) const override;
    // A series of one frame has no depth to cut a section from: its planes
    // are a row of pixels, and the page says why instead.
    QString GetPrintPlaneReason() const override;
    // The unit of the distance labels (a DistanceUnit): the view measures in
    // millimetres.
    int32_t GetDistanceUnit() const override { return kUnitMillimetre; }
    // What the view shows.
    MCShownLayers GetShownLayers() const override { return m_state.Shown(); }

private:
    MCView3DCell& m_pane;
    MCViewCells& m_cells;
    const MCViewState& m_state;
};
