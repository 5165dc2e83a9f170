#pragma once

// The study view's images for the study print and the frame export
// (MCPrintSource): the 3D pane's rendering and the coronal and sagittal
// OrthoMPR images as the page shows them, and the unit of the view's distance
// labels.

#include "imaging/DistanceLabel.h"
#include "paint/PrintSource.h"

class MCView3DCell;
class MCViewCells;

class MCViewPrintImages final : public MCPrintSource {
public:
    // The 3D pane's rendering and the document's OrthoMPR images (whose
    // bitmaps are made when first asked for).
    MCViewPrintImages(MCView3DCell& pane, MCViewCells& cells)
        : m_pane(pane)
        , m_cells(cells)
    {
    }

    // Doubled in width and height; null when there is nothing to show. The 3D
    // pane's rendering (MCView3DCell::Get3DImage) cropped to its content; the
    // coronal and sagittal OrthoMPR images below a black band that carries
    // their name.
    std::unique_ptr<MCBitmap> GetPrint3DImage() override;
    std::unique_ptr<MCBitmap> GetPrintCoronalImage() const override;
    std::unique_ptr<MCBitmap> GetPrintSagittalImage() const override;
    // The unit of the distance labels (a DistanceUnit): the view measures in
    // millimetres.
    int32_t GetDistanceUnit() const override { return kUnitMillimetre; }

private:
    MCView3DCell& m_pane;
    MCViewCells& m_cells;
};
