#pragma once

// The single main window: menu bar, the six toolbars with the Frame and Zoom
// combo boxes, the status bar, the information bar and, under it, the study
// view. It keeps the combos in step with the document and the view, runs the
// view-mode, Customize and Help commands, and keeps the toolbar layout and
// shortcuts in the profile section "CommandBars".
//
// The document and the view are reached through MCShellDocument and
// MCShellView; until a view is set, a placeholder fills the view area.

#include "app/MCCommandTable.h"

#include <QMainWindow>

class MCInfoBar;
class MCShellDocument;
class MCShellView;
class QComboBox;
class QLabel;
class QTimer;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Version stamp of the saved toolbar layout.
    static constexpr int kLayoutVersion = 1;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Called by the document when a series has been loaded or closed: binds
    // the information bar and refills the Frame combo ("1" to "N").
    void BindDocument(MCShellDocument* pDoc);
    // Called by the document after its current frame changed: moves the
    // information bar's slider and the Frame combo's selection.
    void SyncCurrentFrame();
    // Called by the view whenever a zoom changes: selects the preset equal to
    // zoom, else adds a custom entry (custom entries last until the next call).
    void SetZoomComboValue(double zoom);

    // The caption: "Halvora - " and the document's title, "Halvora" alone for
    // an empty title (no document).
    void UpdateFrameTitleForDocument(const QString& strDocName);

    // The document whose frames the Frame combo and the commands work on.
    void SetActiveDocument(MCShellDocument* pDoc);
    // Puts the view under the information bar in place of the placeholder.
    void SetView(MCShellView* pView);
    MCShellView* GetActiveView() const { return m_pView; }

    MCCommandTable& Commands() { return *m_pCommands; }
    // Runs every update handler (the frame does so before menus show and
    // after every command; other code calls it after changing shared state).
    void UpdateCommandUI();
    // The same once the event loop gets to it, as an idle update: any number
    // of requests within one pass of the loop make one refresh.
    void RequestCommandUIUpdate();

    MCInfoBar* GetInfoBar() const { return m_pInfoBar; }
    QComboBox* GetFrameCombo() const { return m_pFrameCombo; }
    QComboBox* GetZoomCombo() const { return m_pZoomCombo; }
    // The toolbars in the order of their table.
    const QList<QToolBar*>& Toolbars() const { return m_toolbars; }

    // Applies the program's look (Fusion with a blue palette) and repaints.
    void RefreshTheme();

    // The toolbar layout, shortcuts and bar visibility in "CommandBars".
    void SaveCommandBars() const;
    // False (and the defaults kept) when nothing valid is saved.
    bool LoadCommandBars();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateCommands();
    void CreateMenuBar();
    void CreateToolbars();
    void CreateStatusBar();
    QWidget* CreateCombo(int id);
    void RegisterFrameCommands();
    void SetViewModeCommand(int id, int mode);
    void OnFrameComboChange();
    void OnZoomComboChange();
    void OnZoomComboTyped();
    void OnCustomize();
    void OpenHelp();
    void FocusView();
    void UpdateKeyIndicators();

    MCCommandTable* m_pCommands;
    MCInfoBar* m_pInfoBar = nullptr;
    QWidget* m_pViewArea = nullptr;
    QWidget* m_pPlaceholder = nullptr;
    QComboBox* m_pFrameCombo = nullptr;
    QComboBox* m_pZoomCombo = nullptr;
    QList<QToolBar*> m_toolbars;
    QList<QLabel*> m_indicators; // CAP, NUM, SCRL (X11 only)
    QTimer* m_pIndicatorTimer = nullptr;
    MCShellDocument* m_pActiveDocument = nullptr;
    MCShellView* m_pView = nullptr;
    bool m_bIdleUpdatePending = false;
};
