// The main frame: toolbars and menus against the command tables, the Frame and
// Zoom combos with the document and the view, view-mode commands, the saved
// toolbar layout, Customize and the Help links.

#include "AppFixture.h"

#include "app/CMainFrame.h"
#include "app/MCDlgCustomize.h"
#include "app/MCInfoBar.h"
#include "app/MakerInfo.h"
#include "platform/HelpPage.h"
#include "view/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <memory>

namespace {

// Button ids of a toolbar in order: separators 0, combos by their id.
QList<int> ButtonIds(const QToolBar* toolbar)
{
    QList<int> ids;
    for (const QAction* action : toolbar->actions()) {
        // Actions without data carry their id in the object name. QString::toInt gives 0 for a
        // name that is not a number, the same as a separator.
        if (action->isSeparator())
            ids.append(0);
        else if (action->data().isValid())
            ids.append(action->data().toInt());
        else
            ids.append(action->objectName().toInt());
    }
    return ids;
}

// Flattens the menu tree depth-first: submenu actions are collected in place of the submenu action
// itself, and separators are skipped.
void CollectMenuActions(const QList<QAction*>& actions, QList<QAction*>& out)
{
    for (QAction* action : actions) {
        if (action->menu())
            CollectMenuActions(action->menu()->actions(), out);
        else if (!action->isSeparator())
            out.append(action);
    }
}

// Chooses a command on the Customize dialog's Keyboard page as the user does:
// category after category until one lists it, then its row. False when no
// category lists it.
bool SelectCommand(MCDlgCustomize& dialog, int id)
{
    auto* categories = dialog.findChild<QComboBox*>(QStringLiteral("CategoryCombo"));
    auto* commands = dialog.findChild<QListWidget*>(QStringLiteral("CommandList"));
    // A dialog without the named widgets cannot be driven, which reads as not found.
    if (!categories || !commands)
        return false;
    for (int category = 0; category < categories->count(); ++category) {
        // Changing the category refills the command list, and the inner loop scans that refilled
        // list.
        categories->setCurrentIndex(category);
        for (int row = 0; row < commands->count(); ++row) {
            // Each row carries its command id in Qt::UserRole.
            if (commands->item(row)->data(Qt::UserRole).toInt() == id) {
                commands->setCurrentRow(row);
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A main frame bound to a five-frame document, its view able to take the
// keyboard focus.
struct FrameWithFocusableView {
    CMainFrame frame;
    // SetView places the view under the frame (a test checks its parent is the central widget), so
    // the struct never deletes it itself.
    FakeView* pView = new FakeView;
    // A five-frame document whose frame index 0 is current.
    FakeDocument doc{5, 0};
    FrameWithFocusableView()
    {
        // StrongFocus lets the view take keyboard focus, which the focus tests expect to return to
        // it.
        pView->setFocusPolicy(Qt::StrongFocus);
        frame.SetView(pView);
        // The document points back at the frame, and the frame takes it both as active document
        // and as bound document, as the Frame box and slider need.
        doc.m_pFrame = &frame;
        frame.SetActiveDocument(&doc);
        frame.BindDocument(&doc);
    }
};

// Each test builds its own CMainFrame. init and cleanup set the fixture up and tear it down around
// every test.
class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void toolbarsHaveTheTitlesOrderAndButtonsOfTheTable()
    {
        CMainFrame frame;
        struct Expected {
            const char* title;
            QList<int> buttons;
            bool breakBefore;
        };
        // A 0 in a button list is a separator, as ButtonIds reports it.
        const QList<Expected> expected = {
            {"Main Toolbar",
                {57601, 32771, 32890, 0, 57609, 57607, 0, 32838, 32839, 32840, 0, 32879, 0, 57664, 0, 57665},
                false},
            {"Browse Toolbar", {32847, 32846, 32893, 32848, 32849}, false},
            {"Zoom Toolbar", {32896, 32821, 32823, 32825, 32827, 32829, 32831}, false},
            {"View Toolbar", {32776, 32778, 32779, 32780, 32833}, false},
            {"Paraxial/Panoramic Toolbar",
                {32903, 32904, 0, 32905, 32906, 32907, 32908, 0, 32909, 32910, 0, 32911, 32912, 32913, 32914,
                    0, 32941, 0, 32915, 0, 32900, 32902},
                true},
            {"Tools Toolbar",
                {32795, 32796, 32802, 32804, 32806, 0, 32798, 32800, 32898, 32917, 0, 32808, 32810, 32812,
                    32814, 32816, 32818},
                false},
        };
        // Six toolbars are expected, in this order.
        QCOMPARE(frame.Toolbars().size(), expected.size());
        QSet<QString> names;
        for (int i = 0; i < expected.size(); ++i) {
            const QToolBar* toolbar = frame.Toolbars()[i];
            QCOMPARE(toolbar->windowTitle(), QString::fromLatin1(expected[i].title));
            QCOMPARE(ButtonIds(toolbar), expected[i].buttons);
            // All toolbars start in the top area. Only the Paraxial/Panoramic toolbar starts a new
            // row there.
            QCOMPARE(frame.toolBarArea(const_cast<QToolBar*>(toolbar)), Qt::TopToolBarArea);
            QCOMPARE(frame.toolBarBreak(const_cast<QToolBar*>(toolbar)), expected[i].breakBefore);
            // Object names must be non-empty and distinct, since QMainWindow saves and restores
            // toolbar state by object name. The set's size checks distinctness.
            QVERIFY(!toolbar->objectName().isEmpty());
            names.insert(toolbar->objectName());
            // Every button shows an icon of its own.
            for (const QAction* action : toolbar->actions()) {
                // Separators and actions without data, the combos, are skipped in the icon check.
                if (action->isSeparator() || !action->data().isValid())
                    continue;
                QVERIFY2(!action->icon().pixmap(20, 20).isNull(), qPrintable(action->text()));
            }
        }
        QCOMPARE(names.size(), expected.size());
        QCOMPARE(frame.menuBar()->objectName(), QStringLiteral("Menu Bar"));
    }

    void menusAndShortcutsCarryTheCommands()
    {
        CMainFrame frame;
        QList<QAction*> menuActions;
        CollectMenuActions(frame.menuBar()->actions(), menuActions);
        QSet<int> menuIds;
        // Each menu command's id is read from its data. Separators and submenus were already left
        // out.
        for (const QAction* action : menuActions)
            menuIds.insert(action->data().toInt());
        // Each listed id must be reachable through some menu, submenus included.
        for (int id : {57601, 32771, 32890, 32774, 57607, 57609, 57606, 57665, 32838, 32839, 32840, 32888,
                 32879, 32776, 32778, 32779, 32780, 32833, 32783, 32787, 32789, 32791, 35001, 59393, 57667,
                 32937, 32939, 57664, 32903, 32915, 32941, 32795, 32818, 32851, 32900, 32902})
            QVERIFY2(menuIds.contains(id), qPrintable(QString::number(id)));

        QStringList titles;
        for (const QAction* action : frame.menuBar()->actions())
            titles << action->text();
        // The top-level menus are checked in order, with their mnemonics.
        QCOMPARE(
            titles, QStringList({"&File", "&View", "Fr&ame", "&Tools", "&Panoramic", "Para&xial", "&Help"}));

        const MCCommandTable& commands = frame.Commands();
        QCOMPARE(commands.Action(kCmdFileOpen)->text(), QStringLiteral("&Open File(s)..."));
        QCOMPARE(commands.Action(kCmdAppAbout)->text(), QStringLiteral("&About Halvora..."));
        QCOMPARE(commands.Action(kCmdViewModeEdit)->toolTip(), QStringLiteral("Edit View Mode"));
        QCOMPARE(commands.Action(kCmdZoomIn)->statusTip(),
            QStringLiteral("Zooms in by 10% (increases the apparent size)"));

        const struct {
            const char* keys;
            int id;
        } accelerators[] = {{"Ctrl+O", 57601}, {"Ctrl+D", 32771}, {"Ctrl+R", 32890}, {"Ctrl+N", 32774},
            {"Ctrl+P", 57607}, {"F1", 57670}, {"Shift+F1", 57669}, {"F6", 57680}, {"Shift+F6", 57681}};
        // Each id must carry exactly the default shortcut paired with it.
        for (const auto& accelerator : accelerators)
            QCOMPARE(commands.Action(accelerator.id)->shortcut(), QKeySequence(QString(accelerator.keys)));
    }

    // The zooms in the user's locale: the suite runs in German.
    void zoomComboSetterSelectsPresetsAndKeepsOneCustomEntry()
    {
        CMainFrame frame;
        auto* view = new FakeView;
        frame.SetView(view);
        // The combo holds 14 presets, from 25 % to 800 %, with index 3 selected at start.
        QComboBox* zoom = frame.GetZoomCombo();
        QCOMPARE(zoom->count(), 14);
        QCOMPARE(zoom->currentIndex(), 3);
        QCOMPARE(zoom->itemText(0), QStringLiteral("25,00 %"));
        QCOMPARE(zoom->itemText(13), QStringLiteral("800,00 %"));

        // 1.5 matches a preset, so it is selected without adding an entry.
        frame.SetZoomComboValue(1.5);
        QCOMPARE(zoom->count(), 14);
        QCOMPARE(zoom->currentText(), QStringLiteral("150,00 %"));

        // 1.23 matches no preset, so it is appended as a custom entry at index 14.
        frame.SetZoomComboValue(1.23);
        QCOMPARE(zoom->count(), 15);
        QCOMPARE(zoom->currentIndex(), 14);
        QCOMPARE(zoom->currentText(), QStringLiteral("123,00 %"));

        // Choosing a preset drops the custom entry again, so at most one custom entry exists.
        frame.SetZoomComboValue(2.0);
        QCOMPARE(zoom->count(), 14);
        QCOMPARE(zoom->currentText(), QStringLiteral("200,00 %"));

        // Without group separators.
        frame.SetZoomComboValue(12.5);
        QCOMPARE(zoom->currentText(), QStringLiteral("1250,00 %"));

        // The setter never zooms the view itself.
        QVERIFY(view->m_zooms.isEmpty());
    }

    void zoomComboChoiceZoomsEveryCellExceptForCustomEntries()
    {
        CMainFrame frame;
        auto* view = new FakeView;
        frame.SetView(view);
        FakeDocument doc(3, 0);
        frame.SetActiveDocument(&doc);
        QComboBox* zoom = frame.GetZoomCombo();
        QVERIFY(zoom->isEnabled());

        // Choosing preset index 5 zooms the view to 2.0, one call.
        zoom->setCurrentIndex(5);
        QCOMPARE(view->m_zooms, QList<double>({2.0}));

        frame.SetZoomComboValue(1.23);
        view->m_zooms.clear();
        // Index 1 zooms to 0.5. Choosing the custom entry afterwards adds no zoom, so 0.5 is the
        // only one recorded.
        zoom->setCurrentIndex(1);
        zoom->setCurrentIndex(14); // the custom entry
        QCOMPARE(view->m_zooms, QList<double>({0.5}));
    }

    // A zoom typed key by key and confirmed with Return: read in the user's
    // locale (the suite runs in German) or with a point, and shown back in the
    // locale; or refused with a message and the shown zoom kept.
    void zoomComboReadsATypedZoomOrSaysWhyNot_data()
    {
        QTest::addColumn<QString>("typed");
        // The accepted range is 20 to 800 inclusive: 20 passes while 19,9 and 800,5 fail. 1.200
        // fails whether read as 1,2 or as 1200, both outside the range.
        QTest::addColumn<double>("zoom"); // 0: refused
        QTest::addColumn<QString>("shown"); // the text of the zoom read
        QTest::newRow("locale decimal") << "120,5" << 1.205 << "120,50 %";
        QTest::newRow("point decimal") << "120.5" << 1.205 << "120,50 %";
        QTest::newRow("with percent") << "75 %" << 0.75 << "75,00 %";
        QTest::newRow("preset text") << "200,00 %" << 2.0 << "200,00 %";
        QTest::newRow("preset text with a point") << "200.00 %" << 2.0 << "200,00 %";
        QTest::newRow("lowest") << "20" << 0.2 << "20,00 %";
        QTest::newRow("below the tools' range") << "19,9" << 0.0 << "";
        QTest::newRow("above the tools' range") << "800,5" << 0.0 << "";
        QTest::newRow("far above") << "900" << 0.0 << "";
        QTest::newRow("zero") << "0" << 0.0 << "";
        QTest::newRow("negative") << "-5" << 0.0 << "";
        QTest::newRow("grouped") << "1.200" << 0.0 << "";
        QTest::newRow("no number") << "big" << 0.0 << "";
        QTest::newRow("two decimals") << "1,2,3" << 0.0 << "";
    }

    void zoomComboReadsATypedZoomOrSaysWhyNot()
    {
        QFETCH(QString, typed);
        QFETCH(double, zoom);
        QFETCH(QString, shown);
        CMainFrame frame;
        auto* view = new FakeView;
        frame.SetView(view);
        FakeDocument doc(1, 0);
        frame.SetActiveDocument(&doc);
        QComboBox* combo = frame.GetZoomCombo();
        QVERIFY(combo->isEditable());
        // The line edit is cleared first, so its text is exactly the typed keys, as the next check
        // confirms.
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), typed);
        QCOMPARE(combo->lineEdit()->text(), typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        if (zoom > 0) {
            QCOMPARE(view->m_zooms.size(), 1);
            QVERIFY(qFuzzyCompare(view->m_zooms[0], zoom));
            QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        } else {
            QVERIFY(view->m_zooms.isEmpty());
            QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
            // The message quotes the typed text as it was, and the combo keeps showing the earlier
            // 100,00 % zoom.
            QCOMPARE(m_fixture.m_prompt.m_messages[0].strText,
                QStringLiteral("\"%1\" is not a zoom the view can show: type a percentage from 20 to 800.")
                    .arg(typed));
            QCOMPARE(combo->currentText(), QStringLiteral("100,00 %"));
        }
        // The presets are still there, none added by typing.
        QCOMPARE(combo->count(), 14);
        // The zoom read, as the view shows its new zoom.
        if (zoom > 0) {
            // The accepted zoom is fed back through the setter, as the view would after zooming.
            // For example, 120.5 is read as 1.205 and shown as 120,50 %.
            frame.SetZoomComboValue(view->m_zooms[0]);
            QCOMPARE(combo->currentText(), shown);
        }
    }

    void zoomComboNeedsADocumentWithFrames()
    {
        CMainFrame frame;
        // The zoom combo is disabled without a document and with a zero-frame document. One frame
        // is enough to enable it.
        QVERIFY(!frame.GetZoomCombo()->isEnabled());
        FakeDocument empty(0, 0);
        frame.SetActiveDocument(&empty);
        QVERIFY(!frame.GetZoomCombo()->isEnabled());
        FakeDocument one(1, 0);
        frame.SetActiveDocument(&one);
        QVERIFY(frame.GetZoomCombo()->isEnabled());
    }

    void oneFrameDocumentGivesADisabledFrameComboShowingItsFrame()
    {
        CMainFrame frame;
        FakeDocument doc(1, 0);
        frame.SetActiveDocument(&doc);
        frame.BindDocument(&doc);
        QComboBox* combo = frame.GetFrameCombo();
        // A single frame gives one item, 1, with both the combo and the slider disabled, as there
        // is nothing to move to.
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), QStringLiteral("1"));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), QStringLiteral("1"));
        QVERIFY(!combo->isEnabled());
        QVERIFY(!frame.GetInfoBar()->GetSlider()->isEnabled());
    }

    void frameComboFollowsTheDocumentWithoutLooping()
    {
        CMainFrame frame;
        // Ten frames, with frame index 3 current. Binding sets the combo without calling
        // SetCurrentFrame, as the count of 0 shows.
        FakeDocument doc(10, 3);
        doc.m_pFrame = &frame;
        frame.SetActiveDocument(&doc);
        frame.BindDocument(&doc);
        QComboBox* combo = frame.GetFrameCombo();
        QCOMPARE(combo->count(), 10);
        QCOMPARE(combo->itemText(9), QStringLiteral("10"));
        QCOMPARE(combo->currentIndex(), 3);
        QVERIFY(combo->isEnabled());
        QCOMPARE(doc.m_nSetCurrentFrameCalls, 0);

        // The user picks frame 8: the document makes it current once and
        // refreshes the frame, which must not set it again.
        combo->setCurrentIndex(7);
        QCOMPARE(doc.m_nSetCurrentFrameCalls, 1);
        QCOMPARE(doc.m_nCurrent, 7);
        QCOMPARE(frame.GetInfoBar()->GetSlider()->value(), 7);

        // The current frame changes elsewhere: combo and slider follow.
        doc.m_nCurrent = 5;
        frame.SyncCurrentFrame();
        QCOMPARE(combo->currentIndex(), 5);
        QCOMPARE(frame.GetInfoBar()->GetSlider()->value(), 5);
        QCOMPARE(doc.m_nSetCurrentFrameCalls, 1);
        QCOMPARE(doc.m_nNoRefreshCalls, 0);
    }

    void releasingTheSliderGivesTheViewTheFocus()
    {
        FrameWithFocusableView bound;
        CMainFrame& frame = bound.frame;
        FakeView* view = bound.pView;
        FakeDocument& doc = bound.doc;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QApplication::setActiveWindow(&frame);
        QSlider* slider = frame.GetInfoBar()->GetSlider();
        slider->setFocus();
        QVERIFY(slider->hasFocus());
        // Pressing, moving and releasing simulates a drag. The frame becomes 3 without a
        // SetCurrentFrame call, and the combo follows.
        slider->setSliderDown(true);
        slider->setSliderPosition(3);
        slider->setSliderDown(false);
        QCOMPARE(doc.m_nCurrent, 3);
        QCOMPARE(frame.GetFrameCombo()->currentIndex(), 3);
        QCOMPARE(doc.m_nSetCurrentFrameCalls, 0);
        // After release the keyboard focus is the view's again.
        QVERIFY(view->hasFocus());
    }

    // Whatever changed the frame from the Frame box or the info bar, the
    // keyboard is the view's again afterwards (Escape reaches it).
    void frameBoxAndSliderGiveTheFocusBack_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Frame box key", "slider key", "slider track click", "slider drag"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void frameBoxAndSliderGiveTheFocusBack()
    {
        QFETCH(QString, how);
        FrameWithFocusableView bound;
        CMainFrame& frame = bound.frame;
        FakeView* view = bound.pView;
        FakeDocument& doc = bound.doc;
        // This size keeps every toolbar whole, so the Frame box is visible and can take focus.
        frame.resize(1400, 800); // every toolbar whole, the Frame box in sight
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QApplication::setActiveWindow(&frame);
        QSlider* slider = frame.GetInfoBar()->GetSlider();
        QComboBox* combo = frame.GetFrameCombo();
        QVERIFY(combo->isVisible() && combo->isEnabled());
        QWidget* control = how.startsWith(QLatin1String("Frame box")) ? static_cast<QWidget*>(combo) : slider;
        control->setFocus();
        // Focus follows window activation asynchronously, so QTRY_VERIFY polls.
        QTRY_VERIFY(control->hasFocus());
        if (how == QLatin1String("Frame box key")) {
            QTest::keyClick(combo, Qt::Key_Down);
        } else if (how == QLatin1String("slider key")) {
            QTest::keyClick(slider, Qt::Key_Right);
        } else if (how == QLatin1String("slider track click")) {
            // Right of the handle: a page towards the end.
            QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
        } else {
            slider->setSliderDown(true);
            slider->setSliderPosition(3);
            slider->setSliderDown(false);
        }
        // Only a change from frame 0 is required, since the page step's size is not fixed here.
        QVERIFY2(doc.m_nCurrent > 0, "the frame did not change");
        QCOMPARE(combo->currentIndex(), doc.m_nCurrent);
        QTRY_VERIFY(view->hasFocus());
    }

    void bindingNoDocumentEmptiesTheFrameCombo()
    {
        CMainFrame frame;
        FakeDocument doc(4, 2);
        frame.BindDocument(&doc);
        QCOMPARE(frame.GetFrameCombo()->count(), 4);
        // Binding null empties the combo, sets the info bar text and disables the slider.
        frame.BindDocument(nullptr);
        QCOMPARE(frame.GetFrameCombo()->count(), 0);
        QCOMPARE(frame.GetInfoBar()->GetText(), QStringLiteral("no series loaded"));
        QVERIFY(!frame.GetInfoBar()->GetSlider()->isEnabled());
    }

    void viewModeCommandsSwitchAndCheckTheViewMode()
    {
        CMainFrame frame;
        MCCommandTable& commands = frame.Commands();
        for (int id : {kCmdViewModeEdit, kCmdViewModeSingleFrame, kCmdViewModeFourFrames})
            QVERIFY(!commands.Action(id)->isEnabled());

        auto* view = new FakeView;
        frame.SetView(view);
        // With a view the edit mode is checked, and choosing another mode unchecks it. trigger()
        // goes the same way as a menu click.
        QVERIFY(commands.Action(kCmdViewModeEdit)->isChecked());
        QVERIFY(commands.Execute(kCmdViewModeFourFrames));
        QCOMPARE(view->m_mode, kViewModeFourFrames);
        QVERIFY(commands.Action(kCmdViewModeFourFrames)->isChecked());
        QVERIFY(!commands.Action(kCmdViewModeEdit)->isChecked());
        commands.Action(kCmdViewModeSingleFrame)->trigger();
        QCOMPARE(view->m_mode, kViewModeSingleFrame);
        QVERIFY(commands.Action(kCmdViewModeSingleFrame)->isChecked());
        QVERIFY(!commands.Action(kCmdViewModeFourFrames)->isChecked());
        QCOMPARE(view->parentWidget(), frame.centralWidget());
    }

    void commandsOfLaterWorkStayDisabled()
    {
        CMainFrame frame;
        FakeDocument doc(5, 0);
        frame.SetActiveDocument(&doc);
        frame.BindDocument(&doc);
        frame.SetView(new FakeView);
        // Even with a document and a view, these commands stay disabled, and Execute refuses them
        // by returning false.
        for (int id : {kCmdView3DWindow, kCmdFilePrint, kCmdFilePrintPreview, kCmdViewDicomHeader,
                 kCmdFileOpen, kCmdToolPan, kCmdZoomIn, kCmdFirstFrame, kCmdShowOverlays})
            QVERIFY2(!frame.Commands().Action(id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(!frame.Commands().Execute(kCmdView3DWindow));
    }

    void toolbarLayoutAndShortcutsSurviveARebuild()
    {
        {
            CMainFrame frame;
            QToolBar* zoom = frame.Toolbars()[2];
            QToolBar* view = frame.Toolbars()[3];
            // Moves the Zoom toolbar (index 2) to the bottom, hides the View toolbar (index 3),
            // changes one shortcut and clears another.
            frame.addToolBar(Qt::BottomToolBarArea, zoom);
            view->setVisible(false);
            frame.Commands().Action(kCmdFileOpen)->setShortcut(QKeySequence("Ctrl+Shift+O"));
            frame.Commands().Action(kCmdOpenCdrom)->setShortcut({});
            frame.close();
        }
        // The second frame reads the state the first left behind when it closed at the end of the
        // block. An untouched shortcut keeps its default.
        CMainFrame frame;
        QCOMPARE(frame.toolBarArea(frame.Toolbars()[2]), Qt::BottomToolBarArea);
        QCOMPARE(frame.Toolbars()[2]->windowTitle(), QStringLiteral("Zoom Toolbar"));
        QVERIFY(frame.Toolbars()[3]->isHidden());
        QCOMPARE(frame.toolBarArea(frame.Toolbars()[0]), Qt::TopToolBarArea);
        QCOMPARE(frame.Commands().Action(kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+Shift+O"));
        QVERIFY(frame.Commands().Action(kCmdOpenCdrom)->shortcut().isEmpty());
        QCOMPARE(frame.Commands().Action(kCmdOpenDicomdir)->shortcut(), QKeySequence("Ctrl+D"));
    }

    void invalidSavedLayoutKeepsTheDefaults()
    {
        {
            // The block scope writes the settings file before the frame reads it. It holds a
            // corrupt layout, a hidden flag, an unparsable key and an unknown command id.
            QSettings ini(m_fixture.ProfilePath(), QSettings::IniFormat);
            ini.setValue("CommandBars/State", QByteArray("not a toolbar layout"));
            ini.setValue("CommandBars/Visible/ZoomToolbar", 0);
            ini.setValue("CommandBars/Shortcuts/57601", "Ctrl+Bogus+Key");
            ini.setValue("CommandBars/Shortcuts/99999", "Ctrl+Q");
        }
        CMainFrame frame;
        // LoadCommandBars reports failure. Every toolbar stays at the top and visible, the hidden
        // flag included, and the default shortcut survives the bad key.
        QVERIFY(!frame.LoadCommandBars());
        for (QToolBar* toolbar : frame.Toolbars()) {
            QCOMPARE(frame.toolBarArea(toolbar), Qt::TopToolBarArea);
            QVERIFY(!toolbar->isHidden());
        }
        QCOMPARE(frame.Commands().Action(kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
    }

    void customizeShowsToolbarsAndAssignsKeys()
    {
        CMainFrame frame;
        // Executing Customize shows the dialog through the fixture's prompt, which records it by
        // title.
        QVERIFY(frame.Commands().Execute(kCmdCustomize));
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"Customize"}));

        // A second dialog is built directly so the test can drive its controls.
        MCDlgCustomize dialog(frame);
        QListWidget* toolbars = dialog.GetToolbarList();
        QCOMPARE(toolbars->count(), 6);
        QCOMPARE(toolbars->item(2)->text(), QStringLiteral("Zoom Toolbar"));
        // Unchecking a toolbar's item hides the toolbar at once, and checking it shows it again.
        toolbars->item(2)->setCheckState(Qt::Unchecked);
        QVERIFY(frame.Toolbars()[2]->isHidden());
        toolbars->item(2)->setCheckState(Qt::Checked);
        QVERIFY(!frame.Toolbars()[2]->isHidden());

        // A key already held by another command moves to the chosen one.
        QVERIFY(SelectCommand(dialog, kCmdFileOpen));
        dialog.GetKeyEdit()->setKeySequence(QKeySequence("Ctrl+D"));
        dialog.AssignShortcut();
        QCOMPARE(frame.Commands().Action(kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+D"));
        QVERIFY(frame.Commands().Action(kCmdOpenDicomdir)->shortcut().isEmpty());

        dialog.RemoveShortcut();
        QVERIFY(frame.Commands().Action(kCmdFileOpen)->shortcut().isEmpty());
        dialog.ResetAll();
        QCOMPARE(frame.Commands().Action(kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(frame.Commands().Action(kCmdOpenDicomdir)->shortcut(), QKeySequence("Ctrl+D"));
    }

    void helpCommandsOpenValidLinks()
    {
        CMainFrame frame;
        QVERIFY(frame.Commands().Execute(kCmdContactAuthor));
        QVERIFY(frame.Commands().Execute(kCmdAuthorWebSite));
        // The prompt records each URL asked for. The first must be a mailto link to kMakerEmail,
        // the second an http or https link.
        QCOMPARE(m_fixture.m_prompt.m_urls.size(), 2);
        const QUrl mail(m_fixture.m_prompt.m_urls[0]);
        QVERIFY(mail.isValid());
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(), QString::fromLatin1(kMakerEmail));
        const QUrl web(m_fixture.m_prompt.m_urls[1]);
        QVERIFY(web.isValid());
        QVERIFY(web.scheme().startsWith("http"));

        // Help Topics opens the local help page; without a browser to show
        // it the user is told so.
        QVERIFY(QFileInfo::exists(HelpFilePath()));
        QVERIFY(frame.Commands().Execute(kCmdHelpTopics));
        QCOMPARE(m_fixture.m_prompt.m_urls.size(), 3);
        QCOMPARE(QUrl(m_fixture.m_prompt.m_urls[2]).toLocalFile(), HelpFilePath());
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        // With m_bUrlOpens false, the prompt reports that opening failed. The URL is still
        // recorded as the fourth, and the message names it.
        m_fixture.m_prompt.m_bUrlOpens = false;
        QVERIFY(frame.Commands().Execute(kCmdHelp));
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QVERIFY(m_fixture.m_prompt.m_messages[0].strText.startsWith("The help page could not be shown"));
        QVERIFY(m_fixture.m_prompt.m_messages[0].strText.contains(m_fixture.m_prompt.m_urls[3]));
    }

    void statusBarCommandTogglesTheBar()
    {
        CMainFrame frame;
        MCCommandTable& commands = frame.Commands();
        // The status bar starts visible with its command checked. Executing the command hides the
        // bar and clears the check.
        QVERIFY(commands.Action(kCmdViewStatusBar)->isChecked());
        QVERIFY(commands.Execute(kCmdViewStatusBar));
        QVERIFY(frame.statusBar()->isHidden());
        QVERIFY(!commands.Action(kCmdViewStatusBar)->isChecked());
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(MainFrameTest)
#include "mainframe_qtest.moc"
