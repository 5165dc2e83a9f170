#pragma once

// The move tool of the study view: a drag grabs one point of a record placed
// point by point in the active cell's annotation list (its points moved by
// its offset where the offset displaces them, within 3 image pixels on both
// axes), or else the whole annotation under the click.
// Either drag draws the annotations over the drag snapshot while it lasts. A
// whole move commits the new offset as one undo step at the release; a point
// drag leaves the annotation as dragged.

#include "view/ViewTool.h"

class MCMoveTool final : public MCViewTool {
public:
    MCMoveTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations,
        const MCToolZoom& zoom, MCToolSnapshot& snapshot)
        : MCViewTool(context)
        , m_picking(picking)
        , m_annotations(annotations)
        , m_zoom(zoom)
        , m_snapshot(snapshot)
    {
    }

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // An open hand over an annotation.
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

private:
    bool MoveWhole(int nStep, MPoint pt);
    bool DragPoint(int nStep, MPoint pt);
    // Starts the drag of a point of the record under pt.
    bool GrabPoint(MPoint pt);
    // The new offset of a moved annotation as one undo step.
    void CommitMove(const MCAnnotationMove& move);

    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;
    const MCToolZoom& m_zoom;
    MCToolSnapshot& m_snapshot;
};
