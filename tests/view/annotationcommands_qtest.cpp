// The annotation popups' edit, colour and font commands and the annotation
// dialog's font, colour and help buttons, offscreen with a prompt service that
// answers the colour and font dialogs; the custom colours of the colour
// dialog in the profile.

#include "ViewSeriesHarness.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/FontUnits.h"
#include "platform/MCUserPrompt.h"
#include "platform/Profile.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLineList.h"
#include "study/MCSegmentList.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"
#include "view/AnnotationCommands.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/MCColorDialog.h"
#include "view/MCDlgAddAnnotation.h"
#include "view/MCViewState.h"
#include "view/PlacementTool.h"
#include "view/ViewZoomCommands.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace halvora::test;

namespace {

// Answers popups, colour and font dialogs as the test says and keeps what it was shown.
class RecordingPrompt final : public MCRecordingPrompt {
public:
    // Records each URL and reports success without opening anything; the help-button test reads
    // m_urls.
    bool OpenUrl(const QString& url) override
    {
        m_urls << url;
        return true;
    }
    // Records the starting colour and the custom colours shown. It then lets the test edit the
    // custom colours in place through m_onCustomColors. With no answer set it returns false as a
    // cancel and leaves crColor untouched; otherwise it writes the answer.
    bool ChooseColor(MColorRef& crColor, MCustomColors& customColors) override
    {
        m_colorsShown << crColor;
        m_customShown << customColors;
        if (m_onCustomColors)
            m_onCustomColors(customColors);
        if (!m_colorAnswer)
            return false;
        crColor = *m_colorAnswer;
        return true;
    }
    // Follows the same pattern for fonts: it records the font shown, cancels while m_fontAnswer is
    // empty, and otherwise replaces the whole font with the answer.
    bool ChooseFont(MPromptFont& font) override
    {
        m_fontsShown << font;
        if (!m_fontAnswer)
            return false;
        font = *m_fontAnswer;
        return true;
    }

    QStringList m_urls;
    QList<MColorRef> m_colorsShown;
    QList<MCustomColors> m_customShown;
    // Gets the caller's array by reference, so whatever it writes is what the colour dialog code
    // receives back as the user's edits.
    std::function<void(MCustomColors&)> m_onCustomColors;
    // Empty means cancel; a test sets it to make the next colour dialogs accept that colour.
    std::optional<MColorRef> m_colorAnswer;
    QList<MPromptFont> m_fontsShown;
    std::optional<MPromptFont> m_fontAnswer;
};

// Builds a font answer for the prompt; callers pass the height already converted from points with
// FontHeightFromPoints.
MPromptFont Font(int32_t nHeight, int32_t nWeight, bool bItalic, const QString& strFace)
{
    MPromptFont font;
    font.m_nHeight = nHeight;
    font.m_nWeight = nWeight;
    font.m_bItalic = bItalic;
    font.m_strFaceName = strFace;
    return font;
}

} // namespace

// Qt Test calls init before each private test slot and cleanup after it, so every test gets a
// fresh profile file, a reset prompt and a new document and view.
class AnnotationCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_profile = std::make_unique<QTemporaryDir>();
        QVERIFY(m_profile->isValid());
        // Redirects the profile to a temporary file so that custom colours and other settings
        // written by a test stay inside it.
        MProfile::SetFileForTesting(m_profile->filePath("profile.ini"));
        // Marks the custom colours as not loaded, so the first colour dialog of each test reads
        // them from the new profile file.
        g_bCustomColorsUnloaded = true;
        // Resets every recorded list and answer by assignment; the prompt keeps the address that
        // StartViewHarness installs.
        m_prompt = RecordingPrompt();
        QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    }
    void cleanup()
    {
        // Destroys the view and document while the profile redirect is still in place, then clears
        // the redirect with an empty name and deletes the temporary directory.
        StopViewHarness(m_doc, m_view);
        MProfile::SetFileForTesting({});
        m_profile.reset();
    }

    void popupItemsAreEnabledForTheSelectedKind();
    void colorCommandsRecolourOnlyTheSelectedItemOfTheActiveList();
    void measurementFontWorksInPointsAtTheWindowsResolution();
    void editReplacesTheSelectedTextInEveryFrameWithTheBoxTicked();
    void editWithoutTheBoxChangesTheCurrentFrameOnly();
    void panoramicCellCommandsWorkOnTheCurrentLinesList();
    void paraxialCellCommandsWorkOnTheCurrentParaxialsList();
    void customColorsAreReadOnceAndOnlyChangesWritten();
    void annotationDialogFontColorAndHelp();

private:
    // Single-frame mode at zoom 1 maps image points one to one onto client points, which At
    // depends on.
    void Load(const QString& series)
    {
        QVERIFY(LoadViewSeries(*m_doc, series));
        m_view->SetViewMode(kViewModeSingleFrame);
        m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 1.0, true);
    }
    MCAnnotationList& FrameList(uint32_t nPosition)
    {
        return m_doc->GetSeries().GetFrame(nPosition)->Annotations();
    }
    MCAnnotationList& CurrentList() { return m_doc->GetCurrentFrameObject()->Annotations(); }
    // The client point of an image point in the single-frame cell (zoom 1).
    QPoint At(int x, int y) const
    {
        // Offsets from the destination rectangle of cell 0, so the result is valid only at zoom 1
        // in single-frame mode.
        const MRect& rc = m_view->GetCell(kViewModeSingleFrame, 0)->GetDest();
        return {rc.left + x, rc.top + y};
    }
    // A new arrow or distance from a to b over the active cell's image, as the
    // tools place them.
    std::unique_ptr<MCAnnotation> NewShape(int32_t nKind, MPoint a, MPoint b)
    {
        const MPoint points[2] = {a, b};
        // The result can be null, so callers verify it before they dereference it.
        return NewPlacedShape(
            m_view->ToolContext(), m_view->Mapping(), m_view->Annotations(), nKind, points, 2);
    }
    // A text on the current frame at the image point, selected.
    const MCAnnotation* AddText(const QString& strText, MPoint offset, bool bToAll)
    {
        // Draws its id from the document's id source, so copies made later for other frames or
        // lists can be matched by id.
        MCAnnotation text = NewAnnotation(kAnnotationText, m_doc->AnnotationIds());
        text.SetFont(QStringLiteral("DejaVu Sans"), 0.0);
        text.SetFontSize(8);
        text.SetImageSize(64, 64);
        text.SetText(strText);
        text.SetOffset(offset);
        // bToAll also adds the text to the other frames when the document's apply-to-all flag is
        // set, as the edit tests show.
        m_doc->AddTextAnnotation(text, bToAll);
        // Returns the selected annotation held in the list, not the local template, so the
        // caller's pointer tracks later edits.
        return m_view->Annotations().GetSelectedAnnotation();
    }

    std::unique_ptr<QTemporaryDir> m_profile;
    RecordingPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void AnnotationCommandsTest::popupItemsAreEnabledForTheSelectedKind()
{
    // Right-clicking each annotation with the move-annotation tool opens a popup that the prompt
    // captures. The test compares the item ids and status prompts, then checks that choosing Edit
    // opens the annotation dialog.
    Load("ramp4");
    std::unique_ptr<MCAnnotation> arrow = NewShape(kAnnotationArrow, {5, 10}, {55, 10});
    std::unique_ptr<MCAnnotation> distance = NewShape(kAnnotationDistance, {5, 30}, {55, 30});
    QVERIFY(arrow && distance);
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), *arrow);
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), *distance);
    // At offset (5, 45) the text is hit by At(7, 47); the arrow (y 10) and the distance (y 30) are
    // hit at x 30, midway along each.
    const MCAnnotation* text = AddText("Molar", {5, 45}, false);
    QVERIFY(text);
    m_view->SelectMouseTool(kToolMoveAnnotation);

    struct Case {
        const char* pszName;
        QPoint pt;
        QList<int> ids;
        // The prompts, shown in the status bar while the item is highlighted.
        QStringList prompts;
    };
    // Entries with id 0 carry empty prompts and are exempt from the enabled check below.
    const Case cases[] = {
        {"text", At(7, 47), {32853, 32855, 0, 32857},
            {"Edit the current annotation", "Delete the current annotation", "",
                "Add the current annotation to all frames"}},
        {"arrow", At(30, 10), {32859, 0, 32860, 0, 32862},
            {"Change the color of the current arrow", "", "Delete the current arrow", "",
                "Add the current arrow to all frames"}},
        {"distance", At(30, 30), {32864, 32865, 0, 32866, 0, 32867},
            {"Change the font of the current measurement", "Change the color of the current measurement", "",
                "Delete the current measurement", "", "Add the current measurement to all frames"}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a size of 1 shows that exactly one popup opened per click.
        m_prompt.m_menus.clear();
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, c.pt);
        QVERIFY2(m_prompt.m_menus.size() == 1, c.pszName);
        QList<int> ids;
        QStringList prompts;
        for (const MPopupItem& item : m_prompt.m_menus[0]) {
            ids << item.m_nId;
            prompts << item.m_strPrompt;
            // Four frames: every item, Add to all included, is enabled.
            QVERIFY2(
                item.m_nId == 0 || item.m_bEnabled, qPrintable(QString(c.pszName) + " " + item.m_strText));
        }
        QCOMPARE(ids, c.ids);
        QCOMPARE(prompts, c.prompts);
    }

    // Choosing Edit in the text's popup opens the annotation dialog on it.
    QString title;
    QString shown;
    // Runs in place of the dialog's event loop; it reads the title and text and then rejects, so
    // nothing is changed.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto& edit = static_cast<MCDlgAddAnnotation&>(dialog);
        title = edit.windowTitle();
        shown = edit.TextEdit()->text();
        return int(QDialog::Rejected);
    });
    // The next popup answers with this id, the first one in the text case above.
    m_prompt.m_nChoice = 32853;
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(7, 47));
    QCOMPARE(title, QStringLiteral("Edit Annotation"));
    QCOMPARE(shown, QStringLiteral("Molar"));
}

void AnnotationCommandsTest::colorCommandsRecolourOnlyTheSelectedItemOfTheActiveList()
{
    Load("ramp4");
    // template2 is added first and template1 last, so template1 ends selected and is the one
    // copied to the other frames and recoloured.
    std::unique_ptr<MCAnnotation> template1 = NewShape(kAnnotationArrow, {5, 10}, {55, 10});
    std::unique_ptr<MCAnnotation> template2 = NewShape(kAnnotationArrow, {5, 50}, {55, 50});
    template1->SetColor(0x102030);
    template2->SetColor(0x102030);
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), *template2);
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), *template1);
    const int32_t nId = template1->GetId();
    // A copy of the selected arrow in every other frame.
    m_view->Annotations().OnAddArrowToAll();
    QCOMPARE(FrameList(1).GetItemCount(), 1);
    // Snapshot counts measure changes: a cancelled dialog adds none and an accepted recolour adds
    // exactly one.
    const int nSnapshots = CurrentList().GetSnapshotCount();

    // Cancelled: the dialog started from the arrow's colour (red and blue
    // swapped into the dialog's order), and nothing changed.
    m_view->Annotations().OnArrowColor();
    QCOMPARE(m_prompt.m_colorsShown, QList<MColorRef>{MakeColorRef(0x10, 0x20, 0x30)});
    QCOMPARE(CurrentList().GetSnapshotCount(), nSnapshots);

    // In dialog order red is 0xFF, green 0x80 and blue 0x00; the annotation stores it as 0xFF8000,
    // red first.
    m_prompt.m_colorAnswer = MakeColorRef(0xFF, 0x80, 0x00);
    m_view->Annotations().OnArrowColor();
    QCOMPARE(CurrentList().GetSnapshotCount(), nSnapshots + 1);
    const MCAnnotation* recoloured = CurrentList().FindAnnotation(nId);
    QVERIFY(recoloured);
    QCOMPARE(recoloured->GetColor(), 0xFF8000u);
    QVERIFY(recoloured->IsSelected());
    QCOMPARE(m_view->Annotations().GetSelectedAnnotation(), recoloured);
    // Selected again through the document: its colour is the current arrow colour.
    QCOMPARE(m_view->State().Styles().Color(kAnnotationText), MakeColorRef(0xFF, 0x80, 0x00));
    // The unselected arrow in the same list keeps 0x102030.
    QCOMPARE(CurrentList().FindAnnotation(template2->GetId())->GetColor(), 0x102030u);
    // The copies in the other frames keep their colour.
    QCOMPARE(FrameList(1).FindAnnotation(nId)->GetColor(), 0x102030u);
    // The measurement command leaves an arrow alone.
    m_view->Annotations().OnMeasurementColor();
    // A count of 2 means the measurement command opened no dialog for the selected arrow; both
    // dialogs came from the arrow command.
    QCOMPARE(m_prompt.m_colorsShown.size(), 2);
}

void AnnotationCommandsTest::measurementFontWorksInPointsAtTheWindowsResolution()
{
    Load("ramp4");
    std::unique_ptr<MCAnnotation> distance = NewShape(kAnnotationDistance, {5, 30}, {55, 30});
    distance->SetFont(QStringLiteral("DejaVu Sans"), 0.0);
    distance->SetFontSize(12);
    distance->SetFontStyle(800, false, false);
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), *distance);
    const MCAnnotation* before = m_view->Annotations().GetSelectedAnnotation();
    QVERIFY(before);
    const int32_t nId = before->GetId();
    const MRect rcText = before->GetTextRect();
    const int nSnapshots = CurrentList().GetSnapshotCount();
    // Conversions use the view's logical vertical dpi, so the test holds at any resolution. At 96
    // dpi, 12 points are 12 * 96 / 72 = 16 pixels, given as -16.
    const int nDpi = m_view->logicalDpiY();

    m_view->Annotations().OnMeasurementFont(); // cancelled
    QCOMPARE(m_prompt.m_fontsShown.size(), 1);
    const MPromptFont shown = m_prompt.m_fontsShown[0];
    QCOMPARE(shown.m_nHeight, FontHeightFromPoints(12, nDpi));
    if (nDpi == 96)
        QCOMPARE(shown.m_nHeight, -16);
    QCOMPARE(shown.m_nWeight, 800);
    QCOMPARE(shown.m_strFaceName, QStringLiteral("DejaVu Sans"));
    QCOMPARE(CurrentList().GetSnapshotCount(), nSnapshots);

    // 24 points converted at the same dpi must come back as font size 24, weight 700, italic and
    // the new face.
    m_prompt.m_fontAnswer = Font(FontHeightFromPoints(24, nDpi), 700, true, QStringLiteral("DejaVu Serif"));
    m_view->Annotations().OnMeasurementFont();
    QCOMPARE(CurrentList().GetSnapshotCount(), nSnapshots + 1);
    const MCAnnotation* after = CurrentList().FindAnnotation(nId);
    QVERIFY(after);
    QCOMPARE(after->GetFontSize(), 24);
    QCOMPARE(after->GetFont()->GetWeight(), 700);
    QCOMPARE(after->GetFont()->IsItalic(), true);
    QCOMPARE(after->GetFont()->GetFaceName(), QStringLiteral("DejaVu Serif"));
    QVERIFY(after->IsSelected());
    QCOMPARE(m_view->State().Styles().m_nMeasurementFontHeight, 24);
    QCOMPARE(m_view->State().Styles().m_strMeasurementFontFace, QStringLiteral("DejaVu Serif"));
    // The label box follows the larger font.
    QVERIFY(after->GetTextRect().bottom > rcText.bottom);
    // The next dialog starts from it.
    m_prompt.m_fontAnswer.reset();
    m_view->Annotations().OnMeasurementFont();
    // After the cancel the prompt starts from the new height, so the styles and the annotation
    // kept 24 points.
    QCOMPARE(m_prompt.m_fontsShown.back().m_nHeight, FontHeightFromPoints(24, nDpi));
}

void AnnotationCommandsTest::editReplacesTheSelectedTextInEveryFrameWithTheBoxTicked()
{
    Load("ramp4");
    // With the flag on and bToAll true, AddText puts linked copies of the text, sharing one id,
    // into every frame.
    m_doc->SetApplyAnnotationsToAll(true);
    const MCAnnotation* text = AddText("Old", {5, 20}, true);
    QVERIFY(text);
    const int32_t nId = text->GetId();
    QList<int> snapshots;
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i) {
        QVERIFY(FrameList(i).Items().back()->IsSelected()); // linked copies are selected
        // Per-frame counts, so the check below can require exactly one new snapshot in each frame.
        snapshots << FrameList(i).GetSnapshotCount();
    }

    // Changes the text, ticks the box and accepts, standing in for a user at the dialog.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto& edit = static_cast<MCDlgAddAnnotation&>(dialog);
        edit.TextEdit()->setText("New");
        edit.ApplyToAllBox()->setChecked(true);
        edit.accept();
        return int(QDialog::Accepted);
    });
    m_view->Annotations().OnEditAnnotation();
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i) {
        QCOMPARE(FrameList(i).GetItemCount(), 1);
        const MCAnnotation* item = FrameList(i).Items()[0];
        QCOMPARE(item->GetId(), nId);
        QCOMPARE(item->GetText(), QStringLiteral("New"));
        QCOMPARE(FrameList(i).GetSnapshotCount(), snapshots[int(i)] + 1);
    }
    // Accepting with the box ticked leaves the document flag at 1.
    QCOMPARE(m_doc->GetApplyAnnotationsToAll(), 1);
    QCOMPARE(m_view->Annotations().GetSelectedAnnotation()->GetId(), nId);
}

void AnnotationCommandsTest::editWithoutTheBoxChangesTheCurrentFrameOnly()
{
    Load("ramp4");
    m_doc->SetApplyAnnotationsToAll(true);
    // Linked copies go into every frame, so frame 2 holds one that must keep "Old".
    const MCAnnotation* text = AddText("Old", {5, 20}, true);
    const int32_t nId = text->GetId();
    const int nOtherSnapshots = FrameList(2).GetSnapshotCount();
    bool bStartedTicked = false;
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto& edit = static_cast<MCDlgAddAnnotation&>(dialog);
        // Records the box's starting state, which the dialog takes from the document flag set
        // above.
        bStartedTicked = edit.ApplyToAllBox()->isChecked();
        edit.TextEdit()->setText("Mine");
        edit.ApplyToAllBox()->setChecked(false);
        edit.accept();
        return int(QDialog::Accepted);
    });
    m_view->Annotations().OnEditAnnotation();
    QVERIFY(bStartedTicked); // from the document's flag
    // Unticking the box and accepting clears the document flag as well.
    QCOMPARE(m_doc->GetApplyAnnotationsToAll(), 0);
    QCOMPARE(CurrentList().FindAnnotation(nId)->GetText(), QStringLiteral("Mine"));
    QCOMPARE(FrameList(2).FindAnnotation(nId)->GetText(), QStringLiteral("Old"));
    QCOMPARE(FrameList(2).GetSnapshotCount(), nOtherSnapshots);

    // A cancelled edit changes nothing.
    const int nSnapshots = CurrentList().GetSnapshotCount();
    // Rejecting the dialog must add no snapshot.
    m_view->SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    m_view->Annotations().OnEditAnnotation();
    QCOMPARE(CurrentList().GetSnapshotCount(), nSnapshots);
}

void AnnotationCommandsTest::panoramicCellCommandsWorkOnTheCurrentLinesList()
{
    Load("ramp4");
    // In edit mode with the panoramic cell active, the annotation commands act on the current
    // panoramic line's list rather than a frame's.
    m_view->SetViewMode(kViewModeEdit);
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    QVERIFY(lines.AddCopy(MCPanoramicLine()));
    // Two lines, so Edit has another line to apply to and Add to all has somewhere to copy.
    QVERIFY(lines.AddCopy(MCPanoramicLine()));
    m_view->ActivateCell(kEditCellPanoramic);
    QCOMPARE(m_view->GetActiveCell(), int(kEditCellPanoramic));
    MCAnnotation text = NewAnnotation(kAnnotationText, m_doc->AnnotationIds());
    text.SetFont(QStringLiteral("DejaVu Sans"), 0.0);
    text.SetText("Arch");
    for (const auto& line : lines.Items())
        line->Annotations().AddFittedCopy(text); // selected in each list
    MCPanoramicLine* current = lines.GetCurrent();
    // Whichever of the two lines is not the current one.
    MCPanoramicLine* other
        = lines.Items().front().get() == current ? lines.Items().back().get() : lines.Items().front().get();

    // Colour: the current line's list only (a text is no arrow: nothing).
    m_prompt.m_colorAnswer = MakeColorRef(0, 0, 0xFF);
    m_view->Annotations().OnArrowColor();
    // No dialog was shown, because the selected annotation is a text.
    QVERIFY(m_prompt.m_colorsShown.isEmpty());

    // Edit with the box ticked: every panoramic line's selected text.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto& edit = static_cast<MCDlgAddAnnotation&>(dialog);
        edit.TextEdit()->setText("Canine");
        edit.ApplyToAllBox()->setChecked(true);
        edit.accept();
        return int(QDialog::Accepted);
    });
    m_view->Annotations().OnEditAnnotation();
    QCOMPARE(current->Annotations().Items()[0]->GetText(), QStringLiteral("Canine"));
    QCOMPARE(other->Annotations().Items()[0]->GetText(), QStringLiteral("Canine"));
    QVERIFY(current->Annotations().Items()[0]->IsSelected());
    // Add to all is enabled by the other panoramic line.
    QVERIFY(m_view->Annotations().CanAddToAll());
}

void AnnotationCommandsTest::paraxialCellCommandsWorkOnTheCurrentParaxialsList()
{
    Load("ramp4");
    m_view->SetViewMode(kViewModeEdit);
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    QVERIFY(lines.AddCopy(MCPanoramicLine()));
    MCSegmentList& paraxials = lines.GetCurrent()->Paraxials();
    QVERIFY(paraxials.AddSegment({10, 10}, {10, 50}));
    QVERIFY(paraxials.AddSegment({20, 10}, {20, 50}));
    // Makes the first segment current, so its annotation list is the active one once the paraxial
    // cell is active.
    paraxials.SetCurrent(0);
    MCAnnotationList& current = paraxials.Items()[0]->Annotations();
    MCAnnotationList& other = paraxials.Items()[1]->Annotations();
    m_view->ActivateCell(kEditCellParaxial);
    QCOMPARE(m_view->GetActiveCell(), int(kEditCellParaxial));
    MCAnnotationCommands& annotations = m_view->Annotations();
    QCOMPARE(annotations.GetActiveAnnotationList(), &current);

    MCAnnotation text = NewAnnotation(kAnnotationText, m_doc->AnnotationIds());
    text.SetFont(QStringLiteral("DejaVu Sans"), 0.0);
    text.SetText("Apex");
    const MCAnnotation* added = current.AddFittedCopy(text); // selected
    QCOMPARE(annotations.GetSelectedAnnotation(), added);
    // Add to all: a copy with the same id on the other paraxial line.
    QVERIFY(annotations.CanAddToAll());
    annotations.OnAddAnnotationToAll();
    // The copy carries the same id, which is how later commands find it across lines.
    QCOMPARE(other.GetItemCount(), 1);
    QCOMPARE(other.Items()[0]->GetId(), added->GetId());
    // Delete: the current paraxial line's text only.
    annotations.OnDeleteAnnotation();
    QCOMPARE(current.GetItemCount(), 0);
    QCOMPARE(other.GetItemCount(), 1);
    // With one paraxial line left there is nothing to add to.
    paraxials.RemoveAt(1);
    QVERIFY(!annotations.CanAddToAll());
}

void AnnotationCommandsTest::customColorsAreReadOnceAndOnlyChangesWritten()
{
    {
        // Scoped so that QSettings writes its values to the file when it is destroyed, before the
        // colour dialog reads the profile.
        QSettings profile(m_profile->filePath("profile.ini"), QSettings::IniFormat);
        profile.setValue("Custom Colors/2", 0x123456);
        profile.setValue("Custom Colors/5", 0x00FF00);
    }
    // Simulates the user's edits in the dialog: slot 0 gets a new colour and slot 5 goes back to
    // white.
    m_prompt.m_onCustomColors = [](MCustomColors& colors) {
        colors[0] = 0x0000FF; // a new colour
        colors[5] = 0xFFFFFF; // back to white
    };
    MColorRef cr = 0x000080;
    QVERIFY(!MCColorDialog::Choose(&cr)); // cancelled
    QCOMPARE(cr, 0x000080u);
    QCOMPARE(m_prompt.m_colorsShown, QList<MColorRef>{0x000080});
    const MCustomColors& shown = m_prompt.m_customShown[0];
    QCOMPARE(shown[2], 0x123456u);
    QCOMPARE(shown[5], 0x00FF00u);
    QCOMPARE(shown[0], 0xFFFFFFu); // missing keys read as white
    // After the first dialog the colours count as loaded, so later dialogs use the copy in memory.
    QVERIFY(!g_bCustomColorsUnloaded);

    {
        QSettings profile(m_profile->filePath("profile.ini"), QSettings::IniFormat);
        // Only slot 0 gained a key; slot 5, back to white, lost its key; slot 2 was not edited and
        // keeps its value; slot 1 never had a key.
        QCOMPARE(profile.value("Custom Colors/0").toInt(), 0x0000FF);
        QVERIFY(!profile.contains("Custom Colors/5"));
        QCOMPARE(profile.value("Custom Colors/2").toInt(), 0x123456);
        QVERIFY(!profile.contains("Custom Colors/1"));
        // Behind the program's back: neither read again nor overwritten.
        profile.setValue("Custom Colors/2", 0x654321);
        profile.setValue("Custom Colors/7", 0x0A0B0C);
    }
    m_prompt.m_onCustomColors = [](MCustomColors& colors) { colors[3] = 0x112233; };
    m_prompt.m_colorAnswer = 0x00FFFF;
    QVERIFY(MCColorDialog::Choose(&cr));
    QCOMPARE(cr, 0x00FFFFu);
    // The second dialog shows slot 2 from memory as 0x123456, not 0x654321 from the file, and
    // keeps slot 0's earlier edit.
    QCOMPARE(m_prompt.m_customShown[1][2], 0x123456u);
    QCOMPARE(m_prompt.m_customShown[1][0], 0x0000FFu);
    QSettings profile(m_profile->filePath("profile.ini"), QSettings::IniFormat);
    // Only slot 3 changed in the second dialog, so the values written behind the program's back in
    // slots 2 and 7 survive.
    QCOMPARE(profile.value("Custom Colors/2").toInt(), 0x654321);
    QCOMPARE(profile.value("Custom Colors/7").toInt(), 0x0A0B0C);
    QCOMPARE(profile.value("Custom Colors/3").toInt(), 0x112233);
}

void AnnotationCommandsTest::annotationDialogFontColorAndHelp()
{
    Load("ramp4");
    // Each SetTextStyle call copies the styles, changes one field and sets them back; bold 1
    // reaches the font prompt as weight 800.
    SetTextStyle(*m_view, &MCTextStyles::m_nAnnotationFontHeight, 12);
    SetTextStyle(*m_view, &MCTextStyles::m_bAnnotationFontBold, 1);
    SetTextStyle(*m_view, &MCTextStyles::m_strAnnotationFontFace, QStringLiteral("DejaVu Sans"));
    // The dialog starts from the view's current styles.
    MCDlgAddAnnotation dialog(m_view.get(), m_doc.get(), m_view->State().Styles());
    QVERIFY(dialog.OnInitDialog());
    const int nDpi = dialog.logicalDpiY();
    // Buttons are found by object name; clicking this one records a font prompt, as the count
    // below shows.
    auto* font = dialog.findChild<QPushButton*>("1015");
    QVERIFY(font);

    // Cancelled twice: the same size both times.
    font->click();
    font->click();
    QCOMPARE(m_prompt.m_fontsShown.size(), 2);
    for (const MPromptFont& shown : m_prompt.m_fontsShown) {
        QCOMPARE(shown.m_nHeight, FontHeightFromPoints(12, nDpi));
        QCOMPARE(shown.m_nWeight, 800);
    }
    // Two cancels leave the annotation at 12 points.
    QCOMPARE(dialog.m_annotation.GetFontSize(), 12);
    m_prompt.m_fontAnswer = Font(FontHeightFromPoints(16, nDpi), 700, false, QStringLiteral("DejaVu Serif"));
    font->click();
    QCOMPARE(dialog.m_annotation.GetFontSize(), 16);
    QCOMPARE(dialog.m_annotation.GetFont()->GetWeight(), 700);
    QCOMPARE(dialog.m_annotation.GetFont()->GetFaceName(), QStringLiteral("DejaVu Serif"));
    // m_logFont stores the size in points (16), not the pixel height the prompt answered with.
    QCOMPARE(dialog.m_logFont.m_nHeight, 16);

    m_prompt.m_colorAnswer = MakeColorRef(0x11, 0x22, 0x33);
    dialog.findChild<QPushButton*>("1016")->click();
    // The answer 0x11, 0x22, 0x33 in dialog order is stored on the annotation as 0x112233.
    QCOMPARE(dialog.m_annotation.GetColor(), 0x112233u);

    // Without a tag picker "From Header..." changes nothing.
    dialog.TextEdit()->setText("kept");
    dialog.findChild<QPushButton*>("1018")->click();
    QCOMPARE(dialog.TextEdit()->text(), QStringLiteral("kept"));

    // Clicking it records one URL that must end with the annotation dialog's help anchor.
    dialog.findChild<QPushButton*>("1014")->click();
    QCOMPARE(m_prompt.m_urls.size(), 1);
    QVERIFY2(
        m_prompt.m_urls[0].endsWith("/help/index.html#annotation-dialog"), qPrintable(m_prompt.m_urls[0]));
}

// Creates the application and runs each private test slot, with init and cleanup around each one.
QTEST_MAIN(AnnotationCommandsTest)
#include "annotationcommands_qtest.moc"
