/*
 * Helpers the tools share: the active cell's annotations, and the annotation hit under the cursor
 * once the cursor is mapped to image pixels.
 */
#include "view/ViewTool.h"

#include "imaging/MCAnnotationList.h"

MCCellAnnotations ActiveCellAnnotations(const MCToolContext& context, const MCActiveAnnotations& annotations)
{
    return {context.Document(), annotations.ActiveAnnotationCell()};
}

const MCAnnotation* AnnotationAtCursor(
    const MCToolContext& context, const MCImagePicking& picking, const MCActiveAnnotations& annotations)
{
    MPoint p = context.Cursor();
    // A cursor outside the cell's image hits nothing.
    if (!picking.MapToImage(&p))
        return nullptr;
    const MCAnnotationList* list = annotations.ActiveAnnotationList();
    return list ? list->HitItem(p) : nullptr;
}
