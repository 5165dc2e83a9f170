#pragma once

// The study view's side of the OrthoMPR tool (OrthoTool): where the centre can
// be grabbed, the drag's point in the image dragged in, and the plane cells
// of the edit mode showing preview builds at their physical size and full
// builds.

#include "view/OrthoTool.h"

class MCCellMapping;
class MCViewCells;

class MCOrthoCells final : public MCOrthoToolContext {
public:
    // Over the view's cells and their mapping; the tools' context gives the
    // cursor and the gesture and repaints.
    MCOrthoCells(MCViewCells& cells, const MCCellMapping& mapping, MCToolContext& tools)
        : m_cells(cells)
        , m_mapping(mapping)
        , m_tools(tools)
    {
    }

    // The cursor lies within 10 image pixels of the OrthoMPR centre in cell 0
    // or of the crosshair point in the coronal or sagittal cell.
    bool IsOrthoCentreAtCursor() const override;
    bool IsOrthoDragging() const;
    bool OrthoImageAt(MPoint pt, OrthoDragImage* pImage) const override;
    // The OrthoMPR drag's client point in the image being dragged in: the
    // axial image (clamped), or a plane image at the size of its full build,
    // also while the cell shows a preview; false without its cell.
    bool MapOrthoDragPoint(OrthoDragImage image, MPoint* pPt) const override;
    // The plane cells after a preview build: the preview's pixels shown at the
    // size of the full image.
    void ShowOrthoPreview() override;
    // The plane cells showing full builds: their image sizes, both axes at
    // the x zoom.
    void ShowOrthoPlanes() override;
    // The full build of both planes through the centre, in place of a
    // preview, then shown.
    void BuildOrthoPlanesInFull() override;

private:
    MCViewCells& m_cells;
    const MCCellMapping& m_mapping;
    MCToolContext& m_tools;
};
