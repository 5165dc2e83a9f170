/*
 * Keeps the view's shown layers, zoom policy and current text styles. FontFields bundles
 * references to the fields of one style, so the same copy routines fill either the annotation or
 * the measurement style. Colours are stored by the options' colour key of each kind, so kinds that
 * share a key share one colour.
 */
#include "view/MCViewState.h"

#include "imaging/MCAnnotation.h"
#include "paint/AnnotationKinds.h"
#include "platform/MCUserOptions.h"

namespace {

// One of the two current text styles, field by field.
struct FontFields {
    // The references point into an MCTextStyles; each bundle is built and used within one call.
    QString& face;
    int32_t& height;
    int32_t& bold;
    int32_t& italic;
    int32_t& underline;
};

FontFields AnnotationFontFields(MCTextStyles& s)
{
    return {s.m_strAnnotationFontFace, s.m_nAnnotationFontHeight, s.m_bAnnotationFontBold,
        s.m_bAnnotationFontItalic, s.m_bAnnotationFontUnderline};
}

FontFields MeasurementFontFields(MCTextStyles& s)
{
    return {s.m_strMeasurementFontFace, s.m_nMeasurementFontHeight, s.m_bMeasurementFontBold,
        s.m_bMeasurementFontItalic, s.m_bMeasurementFontUnderline};
}

void CopyFont(const MCFontOptions& font, FontFields to)
{
    to.face = font.m_strFaceName;
    to.height = font.m_nHeight;
    // Weights above 400 count as bold: 700 gives 1, 400 gives 0.
    to.bold = font.m_nWeight > 400;
    to.italic = font.m_bItalic;
    to.underline = font.m_bUnderline;
}

} // namespace

MColorRef MCTextStyles::Color(int32_t kind) const
{
    const auto it = m_crColors.find(std::string_view(AnnotationColorKey(kind)));
    // A kind whose key was never set reads as 0.
    return it != m_crColors.end() ? it->second : 0;
}

void MCTextStyles::SetColor(int32_t kind, MColorRef color)
{
    m_crColors[AnnotationColorKey(kind)] = color;
}

MCViewState::MCViewState(QObject* parent)
    : QObject(parent)
{
}

void MCViewState::SetShown(MShownLayer layer, bool bShown)
{
    // Setting the flag it already has emits no ShownChanged.
    if (m_shown.IsShown(layer) == bShown)
        return;
    m_shown.SetShown(layer, bShown);
    emit ShownChanged(layer);
}

void MCViewState::SetZoomPolicy(ZoomPolicy policy)
{
    m_nZoomPolicy = policy;
}

void MCViewState::CopyFontSettings(const MCUserOptions& options)
{
    CopyFont(options.m_annotationFont, AnnotationFontFields(m_styles));
    CopyFont(options.m_measurementFont, MeasurementFontFields(m_styles));
    // Each kind writes its key's colour, and kinds sharing a key write the same option value
    // again.
    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        m_styles.SetColor(row.kind, options.GetAnnotationColor(AnnotationColorKey(row.kind)));
}

void MCViewState::TakeOverStyle(const MCAnnotation& a)
{
    const MCAnnotationKindRow* row = FindAnnotationKind(a.GetKind());
    // A kind not in the kind table leaves every style unchanged.
    if (!row)
        return;
    const MCAnnotationFont* pFont = a.GetFont();
    auto takeFont = [&](FontFields to) {
        // Without a font the face is kept, bold, italic and underline become 0, and the height
        // still comes from the record's font size.
        if (pFont)
            to.face = pFont->GetFaceName();
        to.height = a.GetFontSize();
        to.bold = pFont && pFont->GetWeight() > 400 ? 1 : 0;
        to.italic = pFont ? pFont->IsItalic() : 0;
        to.underline = pFont ? pFont->IsUnderline() : 0;
    };
    // Only measurements and user-text labels hand over a font; any other kind found in the table
    // changes only its colour.
    if (row->IsMeasurement())
        takeFont(MeasurementFontFields(m_styles));
    else if (row->label == MCAnnotationLabel::kUserText)
        takeFont(AnnotationFontFields(m_styles));
    m_styles.SetColor(row->kind, ColorRefFromAnnotationColor(a.GetColor()));
}
