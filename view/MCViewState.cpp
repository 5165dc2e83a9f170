#include "view/MCViewState.h"

#include "imaging/MCAnnotation.h"
#include "paint/AnnotationKinds.h"
#include "platform/MCUserOptions.h"

MColorRef MCTextStyles::Color(int32_t kind) const
{
    const auto it = m_crColors.find(std::string_view(AnnotationColorKey(kind)));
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
    const MCFontOptions& anno = options.m_annotationFont;
    m_styles.m_strAnnotationFontFace = anno.m_strFaceName;
    m_styles.m_nAnnotationFontHeight = anno.m_nHeight;
    m_styles.m_bAnnotationFontBold = anno.m_nWeight > 400;
    m_styles.m_bAnnotationFontItalic = anno.m_bItalic;
    m_styles.m_bAnnotationFontUnderline = anno.m_bUnderline;

    const MCFontOptions& meas = options.m_measurementFont;
    m_styles.m_strMeasurementFontFace = meas.m_strFaceName;
    m_styles.m_nMeasurementFontHeight = meas.m_nHeight;
    m_styles.m_bMeasurementFontBold = meas.m_nWeight > 400;
    m_styles.m_bMeasurementFontItalic = meas.m_bItalic;
    m_styles.m_bMeasurementFontUnderline = meas.m_bUnderline;

    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        m_styles.SetColor(row.kind, options.GetAnnotationColor(AnnotationColorKey(row.kind)));
}

void MCViewState::TakeOverStyle(const MCAnnotation& a)
{
    MCTextStyles& s = m_styles;
    const MColorRef crColor = ColorRefFromAnnotationColor(a.GetColor());
    const MCAnnotationFont* pFont = a.GetFont();
    auto takeFont
        = [&](QString& strFace, int32_t& nHeight, int32_t& bBold, int32_t& bItalic, int32_t& bUnderline) {
              if (pFont)
                  strFace = pFont->GetFaceName();
              nHeight = a.GetFontSize();
              bBold = pFont && pFont->GetWeight() > 400 ? 1 : 0;
              bItalic = pFont ? pFont->IsItalic() : 0;
              bUnderline = pFont ? pFont->IsUnderline() : 0;
          };
    const MCAnnotationKindRow* row = FindAnnotationKind(a.GetKind());
    if (!row)
        return;
    if (row->bMeasurement)
        takeFont(s.m_strMeasurementFontFace, s.m_nMeasurementFontHeight, s.m_bMeasurementFontBold,
            s.m_bMeasurementFontItalic, s.m_bMeasurementFontUnderline);
    else if (row->kind == kAnnotationText)
        takeFont(s.m_strAnnotationFontFace, s.m_nAnnotationFontHeight, s.m_bAnnotationFontBold,
            s.m_bAnnotationFontItalic, s.m_bAnnotationFontUnderline);
    s.SetColor(row->kind, crColor);
}
