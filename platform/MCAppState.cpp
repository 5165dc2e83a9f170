/*
 * Keeps the single MCAppState for the whole run and fills its annotation and measurement text
 * styles from the user options, either an object passed in or whatever UserOptions() returns; the
 * face-name getters read that same object.
 */
#include "platform/MCAppState.h"

#include "platform/MCUserOptions.h"

void MCAppState::CopyFontSettings(const MCUserOptions& options)
{
    const MCFontOptions& anno = options.m_annotationFont;
    m_strAnnotationFontFace = anno.m_strFaceName;
    m_nAnnotationFontHeight = anno.m_nHeight;
    m_crAnnotationColor = options.m_crAnnotationColor;
    // Weight 400 is normal, so only weights above it count as bold: 700 gives 1, 400 gives 0.
    m_bAnnotationFontBold = anno.m_nWeight > 400;
    m_bAnnotationFontItalic = anno.m_bItalic;
    m_bAnnotationFontUnderline = anno.m_bUnderline;

    const MCFontOptions& meas = options.m_measurementFont;
    m_strMeasurementFontFace = meas.m_strFaceName;
    m_nMeasurementFontHeight = meas.m_nHeight;
    m_crDistanceColor = options.m_crDistanceColor;
    m_crAngleColor = options.m_crAngleColor;
    m_bMeasurementFontBold = meas.m_nWeight > 400;
    m_bMeasurementFontItalic = meas.m_bItalic;
    m_bMeasurementFontUnderline = meas.m_bUnderline;
}

void MCAppState::CopyFontSettings()
{
    CopyFontSettings(UserOptions());
}

MCAppState& AppState()
{
    static MCAppState state;
    return state;
}

void ResetAppState()
{
    // Assigning a fresh object keeps the function-local static alive, so references already taken
    // from AppState() stay valid.
    AppState() = MCAppState();
}

QString GetAnnotationFontFace()
{
    return AppState().m_strAnnotationFontFace;
}

QString GetMeasurementFontFace()
{
    return AppState().m_strMeasurementFontFace;
}
