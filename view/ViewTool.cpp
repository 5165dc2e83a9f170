#include "view/ViewTool.h"

#include "imaging/MCAnnotationList.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"

MCAnnotationListKey ActiveListKey(const MCToolContext& context, const MCActiveAnnotations& annotations)
{
    MCAnnotationListKey key;
    CHalvoraDoc* doc = context.Document();
    if (!doc)
        return key;
    key.nCell = annotations.ActiveAnnotationCell();
    const MCSeriesVolume& series = doc->GetSeries();
    switch (key.nCell) {
    case kEditCellAxial: {
        const uint32_t position = doc->GetCurrentFrame();
        if (position < series.GetFrameOrder().size())
            key.nFrame = series.GetFrameOrder()[position].m_nFrameIndex;
        break;
    }
    case kEditCellParaxial:
        if (const MCPanoramicLine* line = series.GetPanoramicLines().GetCurrent())
            key.nParaxial = line->Paraxials().GetCurrentIndex();
        key.nLine = series.GetPanoramicLines().GetCurrentIndex();
        break;
    case kEditCellPanoramic:
        key.nLine = series.GetPanoramicLines().GetCurrentIndex();
        break;
    default:
        break;
    }
    return key;
}

const MCAnnotation* AnnotationAtCursor(
    const MCToolContext& context, const MCImagePicking& picking, const MCActiveAnnotations& annotations)
{
    MPoint p = context.Cursor();
    if (!picking.MapToImage(&p))
        return nullptr;
    const MCAnnotationList* list = annotations.ActiveAnnotationList();
    return list ? list->HitItem(p) : nullptr;
}
