/*
 * The program's main window: it builds the status bar, the command table, the toolbars and the
 * menu bar from the resource tables, and puts an information bar above a black placeholder that
 * the first view replaces. The construction order matters: toolbars and menus look their actions
 * up by id, so the commands exist first, and the menu's toolbar toggles need the toolbars already
 * made. Enabled and check states come from the handlers through UpdateCommandUI, which runs after
 * every executed command, before a menu opens, and whenever the bound document or view changes.
 * The toolbar layout, the status bar's visibility and the shortcuts are read back from the profile
 * at construction and written on each close.
 */
#include "app/CMainFrame.h"

#include "app/MCDlgCustomize.h"
#include "app/MCInfoBar.h"
#include "app/MCKeyIndicators.h"
#include "app/MCShellDocument.h"
#include "app/MCShellView.h"
#include "app/MCWidgetPrompt.h"
#include "app/MainFrameResources.h"
#include "app/MakerInfo.h"
#include "platform/HelpPage.h"
#include "platform/Profile.h"
#include "view/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <utility>
#include <vector>

static void InitResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this call sits in a
    // file-level static function rather than in the anonymous namespace.
    Q_INIT_RESOURCE(halvora);
}

namespace {

const char kCommandBarsSection[] = "CommandBars";
constexpr int kToolbarIconSize = 20;
// %1 is the text typed into the zoom combo.
constexpr char kZoomNotRead[] = "\"%1\" is not a zoom the view can show: type a percentage from 20 to 800.";

// Office-like blue on the Fusion style.
QPalette BluePalette()
{
    QPalette p;
    const QColor window(214, 228, 245);
    const QColor button(201, 219, 242);
    const QColor text(0, 0, 0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(234, 242, 251));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(110, 120, 135));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, QColor(21, 66, 139));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(245, 249, 255));
    p.setColor(QPalette::Midlight, QColor(228, 238, 250));
    p.setColor(QPalette::Mid, QColor(160, 185, 218));
    p.setColor(QPalette::Dark, QColor(101, 147, 207));
    p.setColor(QPalette::Shadow, QColor(60, 90, 140));
    p.setColor(QPalette::Highlight, QColor(61, 124, 201));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    p.setColor(QPalette::LinkVisited, QColor(128, 0, 128));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 140, 155));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 140, 155));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 140, 155));
    return p;
}

// A key sequence read back from the profile: not empty, and every key known.
bool IsUsableSequence(const QKeySequence& sequence)
{
    // An empty sequence would clear the command's shortcut, so it is rejected here; deliberately
    // cleared shortcuts are handled by the caller through the empty stored text instead.
    if (sequence.isEmpty())
        return false;
    // Checks each of the sequence's keys (up to four); one unknown key, as from a corrupted
    // profile entry, rejects the whole sequence.
    for (int i = 0; i < sequence.count(); ++i)
        if (sequence[i].key() == Qt::Key_unknown)
            return false;
    return true;
}

} // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
{
    InitResources();
    setObjectName("MainFrame");
    // An empty name gives the bare application title.
    UpdateFrameTitleForDocument(QString());
    setWindowIcon(QIcon(QStringLiteral(":/icons/halvora.svg")));

    CreateStatusBar();
    m_pCommands = new MCCommandTable(this);
    // Commands come first: CreateCombo, CreateToolbars and CreateMenuBar all fetch their QActions
    // from the table by id.
    CreateCommands();
    CreateToolbars();
    // After the toolbars, because the menu's toolbar-toggles entry adds one toggle action for each
    // toolbar already in m_toolbars.
    CreateMenuBar();

    // The information bar above the view area; the view replaces the placeholder.
    auto* central = new QWidget(this);
    central->setObjectName("CentralArea");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pInfoBar = new MCInfoBar(central);
    m_pPlaceholder = new QWidget(central);
    m_pPlaceholder->setObjectName("ViewPlaceholder");
    m_pPlaceholder->setAutoFillBackground(true);
    QPalette black = m_pPlaceholder->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_pPlaceholder->setPalette(black);
    m_pPlaceholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_pInfoBar);
    layout->addWidget(m_pPlaceholder, 1);
    m_pViewArea = central;
    setCentralWidget(central);
    // When the information bar's scrolling ends, the keyboard returns to the view.
    connect(m_pInfoBar, &MCInfoBar::ScrollEnded, this, &CMainFrame::FocusView);

    // A saved layout replaces the one just built.
    LoadCommandBars();

    // Handlers are registered only after LoadCommandBars, so the restored shortcuts attach to the
    // same actions the handlers use.
    RegisterFrameCommands();
    connect(m_pCommands, &MCCommandTable::Executed, this, &CMainFrame::UpdateCommandUI);
    RefreshTheme();
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar"); // 0xE801
    auto* message = new QLabel(QStringLiteral("Ready"), bar);
    message->setObjectName("MessagePane");
    bar->addWidget(message, 1);
    // Without key-state support no indicator panes or timer are made; UpdateKeyIndicators then
    // always returns early because m_indicators is not three long.
    if (!KeyIndicatorsAvailable())
        return;
    for (const char* pane : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(QString::fromLatin1(pane), bar);
        label->setObjectName(QString::fromLatin1(pane));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 8);
        bar->addPermanentWidget(label);
        m_indicators.append(label);
    }
    m_pIndicatorTimer = new QTimer(this);
    connect(m_pIndicatorTimer, &QTimer::timeout, this, &CMainFrame::UpdateKeyIndicators);
    // The key states are polled every 250 ms; a pane is enabled while its key is on and greyed
    // while it is off.
    m_pIndicatorTimer->start(250);
    UpdateKeyIndicators();
}

void CMainFrame::UpdateKeyIndicators()
{
    MCKeyIndicatorState state;
    // The size check protects the fixed indexing below, which follows the creation order CAP, NUM,
    // SCRL.
    if (!ReadKeyIndicators(state) || m_indicators.size() != 3)
        return;
    const bool on[] = {state.bCaps, state.bNum, state.bScroll};
    for (int i = 0; i < 3; ++i)
        m_indicators[i]->setEnabled(on[i]);
}

void CMainFrame::CreateCommands()
{
    for (const MCCommandDef& def : MainFrameCommands())
        m_pCommands->Add(def);
}

void CMainFrame::CreateMenuBar()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("Menu Bar");
    std::vector<QMenu*> open;
    // The menu table is flat, and a stack of open menus gives it structure: a popup opens a
    // submenu of the current menu (or a top-level one), and an end entry closes it. For example,
    // Popup "File", Open, Separator, End gives a File menu holding Open and a separator. Entries
    // outside every popup, and ids with no action, are dropped.
    for (const MCMenuEntry& entry : MainMenu()) {
        QMenu* current = open.empty() ? nullptr : open.back();
        switch (entry.nId) {
        case kMenuPopup: {
            const QString title = QString::fromUtf8(entry.pszText);
            QMenu* menu = current ? current->addMenu(title) : bar->addMenu(title);
            // Each menu refreshes the command states just before it opens, so its checks and
            // enabled items are current.
            connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
            open.push_back(menu);
            break;
        }
        case kMenuEnd:
            // A surplus end entry on an empty stack is ignored.
            if (!open.empty())
                open.pop_back();
            break;
        case kMenuSeparator:
            if (current)
                current->addSeparator();
            break;
        case kMenuToolbarToggles:
            if (current)
                for (QToolBar* toolbar : m_toolbars)
                    current->addAction(toolbar->toggleViewAction());
            break;
        default:
            if (current)
                if (QAction* action = m_pCommands->Action(entry.nId))
                    current->addAction(action);
            break;
        }
    }
}

QWidget* CMainFrame::CreateCombo(int id)
{
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    combo->setObjectName(QString::number(id));
    // The command for id must already be in the table; its tooltip and status tip are copied onto
    // the combo.
    combo->setToolTip(m_pCommands->Action(id)->toolTip());
    combo->setStatusTip(m_pCommands->Action(id)->statusTip());
    if (id == kCmdZoomCombo) {
        combo->setMinimumWidth(80);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (double zoom : kZoomPresets)
            combo->addItem(ZoomComboText(zoom));
        // The preset index is set before the currentIndexChanged connection below exists, so this
        // initial choice runs no command.
        combo->setCurrentIndex(kZoomPresetDefault);
        // A zoom can be typed too; the list keeps its presets and the one
        // custom entry of the current zoom.
        combo->setEditable(true);
        // Typed text is never added as an item; OnZoomComboTyped reads it on Return and
        // SetZoomComboValue keeps at most one custom entry.
        combo->setInsertPolicy(QComboBox::NoInsert);
        connect(combo->lineEdit(), &QLineEdit::returnPressed, this, &CMainFrame::OnZoomComboTyped);
        m_pZoomCombo = combo;
    } else {
        combo->setMinimumWidth(60);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_pFrameCombo = combo;
    }
    // The combo follows its command's enabled state.
    QAction* action = m_pCommands->Action(id);
    combo->setEnabled(action->isEnabled());
    connect(action, &QAction::changed, combo, [combo, action] { combo->setEnabled(action->isEnabled()); });
    // Any change of the combo's index, whether chosen by the user or set programmatically without
    // a signal blocker, runs the command, which reads the index back.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, id] { m_pCommands->Execute(id); });
    // A choice made, the keyboard goes back to the view (Escape, the tools' keys).
    connect(combo, &QComboBox::activated, this, &CMainFrame::FocusView);
    return combo;
}

void CMainFrame::CreateToolbars()
{
    for (const MCToolbarDef& def : MainToolbars()) {
        if (def.bBreakBefore)
            addToolBarBreak(Qt::TopToolBarArea);
        auto* toolbar = new QToolBar(QString::fromUtf8(def.pszTitle), this);
        // The object name is the key under which saveState/restoreState and the "Visible" profile
        // group identify this toolbar.
        toolbar->setObjectName(QString::fromLatin1(def.pszObjectName));
        toolbar->setProperty("resourceId", def.nResourceId);
        toolbar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
        for (int id : def.buttons) {
            // In a toolbar definition, id 0 stands for a separator, the two combo ids become
            // widgets, and ids without an action are skipped.
            if (id == 0)
                toolbar->addSeparator();
            else if (id == kCmdFrameCombo || id == kCmdZoomCombo)
                toolbar->addWidget(CreateCombo(id))->setObjectName(QString::number(id));
            else if (QAction* action = m_pCommands->Action(id))
                toolbar->addAction(action);
        }
        addToolBar(Qt::TopToolBarArea, toolbar);
        m_toolbars.append(toolbar);
    }
}

void CMainFrame::RegisterFrameCommands()
{
    MCCommandTable& c = *m_pCommands;

    SetViewModeCommand(kCmdViewModeEdit, kViewModeEdit);
    SetViewModeCommand(kCmdViewModeSingleFrame, kViewModeSingleFrame);
    SetViewModeCommand(kCmdViewModeFourFrames, kViewModeFourFrames);

    // The frame combo is enabled only for a document with at least two frames, while the zoom
    // combo needs just one.
    c.SetHandler(
        kCmdFrameCombo, [this] { OnFrameComboChange(); },
        [this](MCCmdUI& ui) { ui.Enable(m_pActiveDocument && m_pActiveDocument->GetFrameCount() >= 2); });
    c.SetHandler(
        kCmdZoomCombo, [this] { OnZoomComboChange(); },
        [this](MCCmdUI& ui) { ui.Enable(m_pActiveDocument && m_pActiveDocument->GetFrameCount() >= 1); });

    c.SetHandler(kCmdCustomize, [this] { OnCustomize(); });
    c.SetHandler(
        kCmdViewStatusBar, [this] { statusBar()->setVisible(statusBar()->isHidden()); },
        [this](MCCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
    // close() goes through closeEvent, which saves the command bars.
    c.SetHandler(kCmdAppExit, [this] { close(); });

    for (int id : {kCmdHelpTopics, kCmdHelp, kCmdDefaultHelp})
        c.SetHandler(id, [this] { OpenHelp(); });
    c.SetHandler(kCmdContextHelp, [] { QWhatsThis::enterWhatsThisMode(); });
    c.SetHandler(kCmdContactAuthor,
        [] { UserPrompt().OpenUrl(QStringLiteral("mailto:%1").arg(QString::fromLatin1(kMakerEmail))); });
    c.SetHandler(kCmdAuthorWebSite, [] { UserPrompt().OpenUrl(QString::fromLatin1(kMakerWebAddress)); });

    c.SetHandler(kCmdNextPane, [this] { focusNextPrevChild(true); });
    c.SetHandler(kCmdPrevPane, [this] { focusNextPrevChild(false); });
}

void CMainFrame::SetViewModeCommand(int id, int mode)
{
    // The int mode is cast to ViewMode once and captured, so each of the three commands checks
    // only while the view shows its own mode, which makes them act like radio items.
    const auto viewMode = static_cast<ViewMode>(mode);
    m_pCommands->SetHandler(
        id,
        [this, viewMode] {
            if (m_pView)
                m_pView->SetViewMode(viewMode);
        },
        [this, viewMode](MCCmdUI& ui) {
            ui.Enable(m_pView != nullptr);
            ui.SetCheck(m_pView && m_pView->GetViewMode() == viewMode);
        });
}

void CMainFrame::UpdateCommandUI()
{
    m_pCommands->UpdateAll();
}

void CMainFrame::RequestCommandUIUpdate()
{
    // Requests are coalesced: std::exchange returns the previous flag, so any further request made
    // before the queued call runs adds nothing, and many requests give a single UpdateAll.
    if (std::exchange(m_bIdleUpdatePending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the update, so a request made during the update queues
            // one more.
            m_bIdleUpdatePending = false;
            UpdateCommandUI();
        },
        Qt::QueuedConnection);
}

void CMainFrame::BindDocument(MCShellDocument* pDoc)
{
    if (m_pInfoBar)
        m_pInfoBar->SetDocument(pDoc);
    if (m_pFrameCombo) {
        // The combo's signals are blocked while it is refilled; otherwise clearing and selecting
        // would run the frame command and set the document's frame.
        const QSignalBlocker blocker(m_pFrameCombo);
        m_pFrameCombo->clear();
        const int nFrames = pDoc ? pDoc->GetFrameCount() : 0;
        // The items read "1" to "n" while indexes start at 0, so the document's current frame is
        // used directly as the index; with 3 frames and current frame 2 the third item, "3", is
        // selected.
        for (int i = 1; i <= nFrames; ++i)
            m_pFrameCombo->addItem(QString::number(i));
        // A single frame is shown too (the combo stays disabled).
        if (nFrames >= 1) {
            const int current = pDoc->GetCurrentFrame();
            if (m_pFrameCombo->currentIndex() != current)
                m_pFrameCombo->setCurrentIndex(current);
        } else {
            // With no document or no frames, the combo shows nothing.
            m_pFrameCombo->setCurrentIndex(-1);
        }
    }
    UpdateCommandUI();
}

void CMainFrame::SyncCurrentFrame()
{
    // The slider follows the information bar's document, while the combo follows the active
    // document.
    if (m_pInfoBar && m_pInfoBar->GetDocument())
        m_pInfoBar->SetSliderPosition(m_pInfoBar->GetDocument()->GetCurrentFrame());
    MCShellDocument* doc = m_pActiveDocument;
    // A single-frame combo is left as BindDocument set it, because it is disabled and cannot
    // change.
    if (m_pFrameCombo && doc && doc->GetFrameCount() >= 2) {
        const int current = doc->GetCurrentFrame();
        if (current != m_pFrameCombo->currentIndex()) {
            const QSignalBlocker blocker(m_pFrameCombo);
            m_pFrameCombo->setCurrentIndex(current);
        }
    }
    UpdateCommandUI();
}

void CMainFrame::SetZoomComboValue(double zoom)
{
    if (!m_pZoomCombo)
        return;
    const QSignalBlocker blocker(m_pZoomCombo);
    // Any custom entry beyond the presets is removed first, so the list never holds more than one.
    while (m_pZoomCombo->count() > kZoomPresetCount)
        m_pZoomCombo->removeItem(kZoomPresetCount);
    for (int i = 0; i < kZoomPresetCount; ++i) {
        // A zoom exactly equal to a preset selects that preset. Any other value, such as 1.37, is
        // appended as a single custom entry and selected, which makes the count one more than
        // kZoomPresetCount. Signals are blocked throughout, so the view is not zoomed again.
        if (kZoomPresets[i] == zoom) {
            m_pZoomCombo->setCurrentIndex(i);
            return;
        }
    }
    m_pZoomCombo->addItem(ZoomComboText(zoom));
    m_pZoomCombo->setCurrentIndex(m_pZoomCombo->count() - 1);
}

void CMainFrame::UpdateFrameTitleForDocument(const QString& strDocName)
{
    QString strCaption = QString::fromLatin1(kAppTitle);
    if (!strDocName.isEmpty())
        strCaption += QStringLiteral(" - ") + strDocName;
    setWindowTitle(strCaption);
}

void CMainFrame::SetActiveDocument(MCShellDocument* pDoc)
{
    m_pActiveDocument = pDoc;
    UpdateCommandUI();
}

void CMainFrame::SetView(MCShellView* pView)
{
    QWidget* widget = pView ? pView->GetWidget() : nullptr;
    QWidget* previous = m_pView ? m_pView->GetWidget() : m_pPlaceholder;
    // A null view, or the widget already shown, leaves the layout unchanged.
    if (widget && widget != previous) {
        auto* layout = static_cast<QVBoxLayout*>(m_pViewArea->layout());
        widget->setParent(m_pViewArea);
        // The layout hands back the item that held the previous widget.
        delete layout->replaceWidget(previous, widget);
        widget->show();
        if (previous == m_pPlaceholder) {
            // The placeholder exists only until the first view arrives and is deleted then. A
            // later view's predecessor is only hidden, staying parented to the view area.
            delete m_pPlaceholder;
            m_pPlaceholder = nullptr;
        } else if (previous) {
            previous->hide();
        }
    }
    // m_pView is cleared whenever the view has no widget.
    m_pView = widget ? pView : nullptr;
    UpdateCommandUI();
}

void CMainFrame::OnFrameComboChange()
{
    MCShellDocument* doc = m_pActiveDocument;
    const int selection = m_pFrameCombo ? m_pFrameCombo->currentIndex() : -1;
    // Nothing is set when the index is already the current frame or the combo is empty (index -1).
    if (doc && selection >= 0 && selection != doc->GetCurrentFrame())
        doc->SetCurrentFrame(selection);
}

void CMainFrame::OnZoomComboChange()
{
    const int index = m_pZoomCombo ? m_pZoomCombo->currentIndex() : -1;
    // Only preset indexes zoom the view; the custom entry, at an index of kZoomPresetCount or
    // more, already shows the current zoom.
    if (index >= 0 && index < kZoomPresetCount && m_pView)
        m_pView->SetZoomAllCells(kZoomPresets[index]);
}

void CMainFrame::OnZoomComboTyped()
{
    if (!m_pZoomCombo)
        return;
    const QString text = m_pZoomCombo->lineEdit()->text();
    // The text of an entry has selected that entry already.
    if (m_pZoomCombo->findText(text) >= 0)
        return;
    const std::optional<double> zoom = ReadZoomComboText(text);
    // Back to the entry of the zoom shown; a zoom read replaces it.
    m_pZoomCombo->lineEdit()->setText(m_pZoomCombo->itemText(m_pZoomCombo->currentIndex()));
    if (!zoom) {
        UserPrompt().MessageBox(QString::fromLatin1(kZoomNotRead).arg(text), QString(), MPromptIcon::Warning);
        return;
    }
    if (m_pView)
        m_pView->SetZoomAllCells(*zoom);
    FocusView();
}

void CMainFrame::OnCustomize()
{
    MCDlgCustomize dialog(*this);
    WidgetPrompt().ExecDialog(dialog);
}

void CMainFrame::OpenHelp()
{
    OpenHelpTopic();
}

void CMainFrame::FocusView()
{
    if (m_pView && m_pView->GetWidget())
        m_pView->GetWidget()->setFocus();
    else
        setFocus();
}

void CMainFrame::RefreshTheme()
{
    // Fusion is applied only when the style factory can create it; the blue palette is set in
    // every case, and the repaints below show the change at once.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(BluePalette());
    update();
    for (QWidget* child : findChildren<QWidget*>())
        child->update();
}

void CMainFrame::SaveCommandBars() const
{
    auto settings = MProfile::Open();
    settings->beginGroup(QString::fromLatin1(kCommandBarsSection));
    // The layout is stored with kLayoutVersion, and restoreState will refuse a layout saved under
    // another version.
    settings->setValue(QStringLiteral("State"), saveState(kLayoutVersion));
    settings->setValue(QStringLiteral("StatusBar"), statusBar()->isHidden() ? 0 : 1);
    settings->beginGroup(QStringLiteral("Visible"));
    for (QToolBar* toolbar : m_toolbars)
        settings->setValue(toolbar->objectName(), toolbar->isHidden() ? 0 : 1);
    settings->endGroup();
    settings->beginGroup(QStringLiteral("Shortcuts"));
    // Every command's shortcut is written as portable text; a command without a shortcut is stored
    // as an empty string, which LoadCommandBars reads back as a cleared shortcut.
    for (int id : m_pCommands->Ids())
        settings->setValue(
            QString::number(id), m_pCommands->Action(id)->shortcut().toString(QKeySequence::PortableText));
    settings->endGroup();
    settings->endGroup();
    // sync writes the profile now rather than waiting until later.
    settings->sync();
}

bool CMainFrame::LoadCommandBars()
{
    auto settings = MProfile::Open();
    settings->beginGroup(QString::fromLatin1(kCommandBarsSection));
    // Without a saved layout the built one stays, and no shortcuts are read either.
    if (!settings->contains(QStringLiteral("State")))
        return false;
    const bool restored
        = restoreState(settings->value(QStringLiteral("State")).toByteArray(), kLayoutVersion);
    // Toolbar and status-bar visibility are applied only when restoreState accepted the layout,
    // for example when the version matches; the shortcuts below are read in either case.
    if (restored) {
        settings->beginGroup(QStringLiteral("Visible"));
        for (QToolBar* toolbar : m_toolbars) {
            const QVariant visible = settings->value(toolbar->objectName());
            if (visible.isValid())
                toolbar->setVisible(visible.toInt() != 0);
        }
        settings->endGroup();
        const QVariant statusVisible = settings->value(QStringLiteral("StatusBar"));
        if (statusVisible.isValid())
            statusBar()->setVisible(statusVisible.toInt() != 0);
    }
    // Shortcuts: every valid entry of a known command; unreadable ones keep their default.
    settings->beginGroup(QStringLiteral("Shortcuts"));
    for (const QString& key : settings->childKeys()) {
        bool isNumber = false;
        QAction* action = m_pCommands->Action(key.toInt(&isNumber));
        // Keys that are not numbers, or that name no current command, are skipped.
        if (!isNumber || !action)
            continue;
        const QString text = settings->value(key).toString();
        const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
        // Empty text clears the shortcut, a usable sequence replaces it, and anything else keeps
        // the default.
        if (text.isEmpty() || IsUsableSequence(sequence))
            action->setShortcut(sequence);
    }
    settings->endGroup();
    settings->endGroup();
    return restored;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The bars are saved on every close, and the close is always accepted.
    SaveCommandBars();
    event->accept();
}
