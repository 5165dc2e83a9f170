#include "view/MCViewState.h"

#include "imaging/MCAnnotation.h"
#include "platform/MCUserOptions.h"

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
    m_styles.m_crAnnotationColor = options.m_crAnnotationColor;
    m_styles.m_bAnnotationFontBold = anno.m_nWeight > 400;
    m_styles.m_bAnnotationFontItalic = anno.m_bItalic;
    m_styles.m_bAnnotationFontUnderline = anno.m_bUnderline;

    const MCFontOptions& meas = options.m_measurementFont;
    m_styles.m_strMeasurementFontFace = meas.m_strFaceName;
    m_styles.m_nMeasurementFontHeight = meas.m_nHeight;
    m_styles.m_crDistanceColor = options.m_crDistanceColor;
    m_styles.m_crAngleColor = options.m_crAngleColor;
    m_styles.m_bMeasurementFontBold = meas.m_nWeight > 400;
    m_styles.m_bMeasurementFontItalic = meas.m_bItalic;
    m_styles.m_bMeasurementFontUnderline = meas.m_bUnderline;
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
    switch (a.GetKind()) {
    case kAnnotationText:
        takeFont(s.m_strAnnotationFontFace, s.m_nAnnotationFontHeight, s.m_bAnnotationFontBold,
            s.m_bAnnotationFontItalic, s.m_bAnnotationFontUnderline);
        s.m_crAnnotationColor = crColor;
        break;
    case kAnnotationArrow:
        s.m_crAnnotationColor = crColor;
        break;
    case kAnnotationDistance:
    case kAnnotationAngle:
        takeFont(s.m_strMeasurementFontFace, s.m_nMeasurementFontHeight, s.m_bMeasurementFontBold,
            s.m_bMeasurementFontItalic, s.m_bMeasurementFontUnderline);
        if (a.GetKind() == kAnnotationDistance)
            s.m_crDistanceColor = crColor;
        else
            s.m_crAngleColor = crColor;
        break;
    default:
        break;
    }
}
