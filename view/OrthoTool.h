#pragma once

// The OrthoMPR tool of the study view: the centre of the coronal and sagittal
// planes is grabbed in the axial image (cell 0) or as the crosshair point of
// the coronal or sagittal image and dragged. Every move builds both planes at
// preview quality; the release builds them at full quality and, after a drag
// in a plane image, makes the reached frame the current one. An interrupted
// drag gets the full build of both planes in place of its last preview.

#include "view/ViewTool.h"

// What the OrthoMPR tool asks of the view besides MCToolContext.
class MCOrthoToolContext {
public:
    // The cursor lies within reach of the centre in a cell that shows it.
    virtual bool IsOrthoCentreAtCursor() const = 0;
    // The image of the cell under the client point in which the centre can be
    // grabbed; false for none.
    virtual bool OrthoImageAt(MPoint pt, OrthoDragImage* pImage) const = 0;
    // The client point in the image being dragged in; false without its cell.
    virtual bool MapOrthoDragPoint(OrthoDragImage image, MPoint* pPt) const = 0;
    // The plane cells after a preview build, after a full build, and the full
    // build of both planes through the centre.
    virtual void ShowOrthoPreview() = 0;
    virtual void ShowOrthoPlanes() = 0;
    virtual void BuildOrthoPlanesInFull() = 0;

protected:
    ~MCOrthoToolContext() = default;
};

class MCOrthoTool final : public MCDragTool {
public:
    MCOrthoTool(MCToolContext& context, MCOrthoToolContext& ortho)
        : MCDragTool(context)
        , m_ortho(ortho)
    {
    }

    bool Owns(const MCViewGesture::Kind& gesture) const override
    {
        return std::holds_alternative<MCOrthoDrag>(gesture);
    }
    void Cancel(MCViewGesture::Kind&, GestureEnd) override { m_ortho.BuildOrthoPlanesInFull(); }
    // The four arrows where the centre can be grabbed and while it is
    // dragged; elsewhere the widget's own cursor.
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

protected:
    bool Step(int nStep, MPoint pt, Qt::KeyboardModifiers) override;

private:
    MCOrthoToolContext& m_ortho;
};
