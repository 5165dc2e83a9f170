#include "view/OrthoTool.h"

#include "view/BuildMessages.h"

#include "study/CHalvoraDoc.h"
#include "study/OrthoCentreDrag.h"

std::optional<Qt::CursorShape> MCOrthoTool::Cursor(bool) const
{
    if (m_context.Gesture().Is<MCOrthoDrag>() || m_ortho.IsOrthoCentreAtCursor())
        return Qt::SizeAllCursor;
    return std::nullopt;
}

bool MCOrthoTool::Step(int nStep, MPoint pt, Qt::KeyboardModifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    MCViewGesture& gesture = m_context.Gesture();
    if (nStep == 0 && gesture.IsIdle()) {
        OrthoDragImage image;
        if (!m_ortho.IsOrthoCentreAtCursor() || !m_ortho.OrthoImageAt(pt, &image))
            return false;
        gesture.Begin(MCOrthoDrag{image});
    }
    const MCOrthoDrag* drag = gesture.Get<MCOrthoDrag>();
    if (!drag)
        return false;
    const OrthoDragImage image = drag->image;
    MPoint p = pt;
    const bool bMapped = m_ortho.MapOrthoDragPoint(image, &p);
    // The messages of a build come once both planes are in the cells: a
    // message box takes the focus and so ends the drag, whose full build of
    // both planes (Cancel) then replaces the whole preview.
    MCBuildStatus status;
    if (nStep != 2) {
        if (bMapped)
            MoveOrthoCentre(*doc, image, p, true, status);
        m_ortho.ShowOrthoPreview();
        ShowBuildMessages(status);
        return true;
    }

    gesture.Take();
    if (!bMapped || !MoveOrthoCentre(*doc, image, p, false, status)) {
        // Released off the cut line: the centre stays, but the planes still
        // get their full build in place of the last preview.
        m_ortho.BuildOrthoPlanesInFull();
    } else {
        m_ortho.ShowOrthoPlanes();
    }
    if (bMapped && image != kOrthoDragAxial)
        doc->SetCurrentFrame(GetOrthoFrameOfRow(p.y, GetOrthoRowScale(*doc), doc->GetFrameCount()));
    m_context.RepaintLater();
    ShowBuildMessages(status);
    return true;
}
