/*
 * Tests MCViewState's starting values, its ShownChanged signal, how CopyFontSettings turns user
 * options into text styles, and how selecting an annotation copies that annotation's font and
 * colour into the styles. The first two tests use a bare state. The third connects a loaded
 * document fixture's annotationSelected signal to TakeOverStyle, so every add that selects its
 * annotation updates the styles at once. Colours go onto annotations as 0x00RRGGBB and come back
 * from the styles with the red and blue bytes swapped.
 */
#include <gtest/gtest.h>

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"
#include "tests/study/AnnotationDocFixture.h"
#include "tests/study/DocTestSupport.h"
#include "view/MCViewState.h"

#include <QDir>

#include <vector>

using namespace halvora::test;
using namespace doctest;

namespace {

TEST(MCViewState, StartValuesAndChanges)
{
    MCViewState state;
    // Walks every layer index below kShownLayerCount and streams the index, so a failure names the
    // layer that started hidden.
    for (int layer = 0; layer < kShownLayerCount; ++layer)
        EXPECT_TRUE(state.IsShown(MShownLayer(layer))) << layer;
    EXPECT_EQ(state.GetZoomPolicy(), kZoomPolicyFitAlways);
    EXPECT_TRUE(state.Styles().m_strAnnotationFontFace.isEmpty());
    EXPECT_EQ(state.Styles().m_nAnnotationFontHeight, 0);

    // A change tells which class; setting a flag to its value tells nothing.
    std::vector<MShownLayer> told;
    // The lambda captures told by reference, so it collects each class the signal reports in the
    // order the changes happen.
    QObject::connect(
        &state, &MCViewState::ShownChanged, [&told](MShownLayer layer) { told.push_back(layer); });
    state.SetShown(kShowOverlays, false);
    // The second call sets the same value as the first, so it must not emit; told therefore holds
    // exactly one entry.
    state.SetShown(kShowOverlays, false);
    EXPECT_EQ(told, std::vector<MShownLayer>{kShowOverlays});
    EXPECT_FALSE(state.IsShown(kShowOverlays));
    // Shown() and IsShown read the same flags, so hiding overlays through SetShown shows up in
    // both, while lines stay shown.
    EXPECT_FALSE(state.Shown().IsShown(kShowOverlays));
    EXPECT_TRUE(state.IsShown(kShowLines));
    state.SetZoomPolicy(kZoomPolicyNone);
    EXPECT_EQ(state.GetZoomPolicy(), kZoomPolicyNone);
}

TEST(MCViewState, CopyFontSettingsTakesBothStylesBoldAboveWeight400)
{
    // DefaultsOnly options supply the measurement face and height checked below (Verdana, 12),
    // because only the measurement weight and underline are overridden here.
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.m_annotationFont.m_strFaceName = "DejaVu Sans";
    options.m_annotationFont.m_nHeight = 18;
    // 401 is just above the bold threshold, so annotation bold becomes 1; the measurement weight
    // of exactly 400 below stays not bold.
    options.m_annotationFont.m_nWeight = 401;
    options.m_annotationFont.m_bItalic = 1;
    // Strike-out has no matching field among the checked styles, and annotation underline stays 0
    // because it is not set.
    options.m_annotationFont.m_bStrikeOut = 1;
    options.m_measurementFont.m_nWeight = 400;
    options.m_measurementFont.m_bUnderline = 1;
    // These three option colours land in the kAnnotationText, kAnnotationDistance and
    // kAnnotationAngle slots with their byte order unchanged.
    options.SetAnnotationColor("DAnnoColor", 0x123456);
    options.SetAnnotationColor("DDistColor", 0x00FF00);
    options.SetAnnotationColor("DAngleColor", 0xFF0000);

    MCViewState state;
    state.CopyFontSettings(options);
    const MCTextStyles& s = state.Styles();
    EXPECT_EQ(s.m_strAnnotationFontFace, "DejaVu Sans");
    EXPECT_EQ(s.m_nAnnotationFontHeight, 18);
    EXPECT_EQ(s.Color(kAnnotationText), 0x123456u);
    EXPECT_EQ(s.m_bAnnotationFontBold, 1);
    EXPECT_EQ(s.m_bAnnotationFontItalic, 1);
    EXPECT_EQ(s.m_bAnnotationFontUnderline, 0);
    EXPECT_EQ(s.m_strMeasurementFontFace, "Verdana");
    EXPECT_EQ(s.m_nMeasurementFontHeight, 12);
    EXPECT_EQ(s.Color(kAnnotationDistance), 0x00FF00u);
    EXPECT_EQ(s.Color(kAnnotationAngle), 0xFF0000u);
    EXPECT_EQ(s.m_bMeasurementFontBold, 0);
    EXPECT_EQ(s.m_bMeasurementFontUnderline, 1);
}

} // namespace

TEST(MCViewState, SelectionTakesTheStyleOver)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    MCViewState viewState;
    // Each add below selects its new annotation, the document emits annotationSelected, and
    // TakeOverStyle copies that annotation's style; without this connect the styles would keep
    // their start values.
    QObject::connect(&f.doc, &CHalvoraDoc::annotationSelected, &viewState, &MCViewState::TakeOverStyle);
    // Three distinct start colours let later checks tell which slot a selection changed, for
    // example that the angle colour is still 0x030303 after a distance.
    MCTextStyles start;
    start.SetColor(kAnnotationText, 0x010101);
    start.SetColor(kAnnotationDistance, 0x020202);
    start.SetColor(kAnnotationAngle, 0x030303);
    viewState.SetStyles(start);
    // A reference into the state, so every later check sees the styles as they stand after the
    // most recent add.
    const MCTextStyles& state = viewState.Styles();

    MCAnnotation text = TextTemplate("T");
    text.SetColor(0x112233); // 0x00RRGGBB
    text.SetFontSize(17);
    // Weight 800 yields bold 1 and the second flag italic 1; the face checked below is never set
    // in this test.
    text.SetFontStyle(800, true, false);
    f.doc.AddTextAnnotationToFrame(f.Frame(0), text, true);
    EXPECT_EQ(state.m_strAnnotationFontFace, "DejaVu Sans");
    EXPECT_EQ(state.m_nAnnotationFontHeight, 17);
    // The byte swap traced: 0x112233 holds red 0x11, green 0x22 and blue 0x33, and it comes back
    // with red in the low byte as 0x332211.
    EXPECT_EQ(state.Color(kAnnotationText), 0x332211u); // COLORREF
    EXPECT_EQ(state.m_bAnnotationFontBold, 1);
    EXPECT_EQ(state.m_bAnnotationFontItalic, 1);
    EXPECT_EQ(state.m_bAnnotationFontUnderline, 0);

    // An arrow changes only the text colour.
    MCAnnotation arrow = TwoPoints(kAnnotationArrow, {5, 20}, {40, 20});
    arrow.SetColor(0x0000FF);
    f.doc.AddShapeAnnotation(f.Frame(0), arrow);
    // 0x0000FF becomes 0xFF0000 in the text slot, while the height 17 and bold taken from the text
    // stay.
    EXPECT_EQ(state.Color(kAnnotationText), 0xFF0000u);
    EXPECT_EQ(state.m_nAnnotationFontHeight, 17);
    EXPECT_EQ(state.m_bAnnotationFontBold, 1);

    // A distance: the measurement style and the distance colour, not the angle colour.
    MCAnnotation distance = TwoPoints(kAnnotationDistance, {5, 5}, {30, 30});
    distance.SetFont(QStringLiteral("Liberation Serif"), 0.0);
    distance.SetFontSize(9);
    distance.SetFontStyle(400, false, true);
    distance.SetColor(0x00FF00);
    // Selecting a distance fills the measurement fields and the distance colour; the text colour
    // keeps the arrow's value.
    f.doc.AddShapeAnnotation(f.Frame(0), distance);
    EXPECT_EQ(state.m_strMeasurementFontFace, "Liberation Serif");
    EXPECT_EQ(state.m_nMeasurementFontHeight, 9);
    EXPECT_EQ(state.m_bMeasurementFontUnderline, 1);
    EXPECT_EQ(state.m_bMeasurementFontBold, 0);
    EXPECT_EQ(state.Color(kAnnotationDistance), 0x00FF00u);
    EXPECT_EQ(state.Color(kAnnotationAngle), 0x030303u);
    EXPECT_EQ(state.Color(kAnnotationText), 0xFF0000u);

    MCAnnotation angle = NewAnnotation(kAnnotationAngle);
    angle.SetPoint(0, {20, 20});
    angle.SetPoint(1, {40, 20});
    angle.SetPoint(2, {20, 40});
    angle.SetColor(0x123456);
    f.doc.AddShapeAnnotation(f.Frame(0), angle);
    // 0x123456 comes back swapped as 0x563412, and only the angle slot changes.
    EXPECT_EQ(state.Color(kAnnotationAngle), 0x563412u);
    EXPECT_EQ(state.Color(kAnnotationDistance), 0x00FF00u);
    // Four annotations on frame 0: the text, the arrow, the distance and the angle.
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(0)), 4);
    // The last added is the only one selected.
    EXPECT_EQ(f.SelectedPerFrame()[0], 1);
    // Index 3 is the angle, the last one added.
    EXPECT_TRUE(f.Frame(0)->Annotations().Items()[3]->IsSelected());
}
