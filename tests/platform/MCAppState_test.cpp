/*
 * Checks the global application state: ResetAppState restores its start values (every show flag
 * on, zoom policy fit-always, empty annotation face, height zero), and CopyFontSettings takes
 * faces, heights, colours and style flags for both fonts from an MCUserOptions object.
 */
#include <gtest/gtest.h>

#include "platform/MCAppState.h"
#include "platform/MCUserOptions.h"

namespace {

TEST(AppState, StartValuesAndReset)
{
    ResetAppState();
    const MCAppState& s = AppState();
    EXPECT_TRUE(s.m_bShowAnnotations && s.m_bShowTextsAndArrows && s.m_bShowMeasurements && s.m_bShowOverlays
        && s.m_bShowLines);
    EXPECT_EQ(s.m_nZoomPolicy, kZoomPolicyFitAlways);
    EXPECT_TRUE(s.m_strAnnotationFontFace.isEmpty());
    EXPECT_EQ(s.m_nAnnotationFontHeight, 0);

    // Two fields are changed before a second reset, to show that the reset also overwrites later
    // edits and not only an untouched object.
    AppState().m_bShowOverlays = false;
    AppState().m_nZoomPolicy = kZoomPolicyNone;
    ResetAppState();
    EXPECT_TRUE(AppState().m_bShowOverlays);
    EXPECT_EQ(AppState().m_nZoomPolicy, kZoomPolicyFitAlways);
}

TEST(AppState, CopyFontSettingsTakesBothStylesBoldAboveWeight400)
{
    // DefaultsOnly leaves the measurement font at its defaults, so the Verdana face and height 12
    // checked below come from there.
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.m_annotationFont.SetFaceName("DejaVu Sans");
    options.m_annotationFont.m_nHeight = 18;
    // Weight 401 gives bold 1 and weight 400 gives bold 0, so bold is set only strictly above 400.
    options.m_annotationFont.m_nWeight = 401;
    options.m_annotationFont.m_bItalic = 1;
    options.m_annotationFont.m_bStrikeOut = 1;
    options.m_measurementFont.m_nWeight = 400;
    options.m_measurementFont.m_bUnderline = 1;
    options.m_crAnnotationColor = 0x123456;
    options.m_crDistanceColor = 0x00FF00;
    options.m_crAngleColor = 0xFF0000;

    MCAppState s;
    s.CopyFontSettings(options);
    EXPECT_EQ(s.m_strAnnotationFontFace, "DejaVu Sans");
    EXPECT_EQ(s.m_nAnnotationFontHeight, 18);
    EXPECT_EQ(s.m_crAnnotationColor, 0x123456u);
    EXPECT_EQ(s.m_bAnnotationFontBold, 1);
    EXPECT_EQ(s.m_bAnnotationFontItalic, 1);
    EXPECT_EQ(s.m_bAnnotationFontUnderline, 0);
    EXPECT_EQ(s.m_strMeasurementFontFace, "Verdana");
    EXPECT_EQ(s.m_nMeasurementFontHeight, 12);
    EXPECT_EQ(s.m_crDistanceColor, 0x00FF00u);
    EXPECT_EQ(s.m_crAngleColor, 0xFF0000u);
    EXPECT_EQ(s.m_bMeasurementFontBold, 0);
    EXPECT_EQ(s.m_bMeasurementFontUnderline, 1);

    ResetAppState();
    AppState().CopyFontSettings(options);
    EXPECT_EQ(GetAnnotationFontFace(), "DejaVu Sans");
    EXPECT_EQ(GetMeasurementFontFace(), "Verdana");
    ResetAppState();
}

} // namespace
