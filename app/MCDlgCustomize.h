#pragma once

// Customize: which toolbars are shown, and the keyboard shortcut of every
// command (by menu category). Changes apply at once; the frame saves them
// with its layout when it closes.

#include <QDialog>

class CMainFrame;
class QComboBox;
class QKeySequenceEdit;
class QListWidget;
class QPushButton;

class MCDlgCustomize : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgCustomize(CMainFrame& frame, QWidget* parent = nullptr);

    // Toolbars page: one checkable row per toolbar, in table order.
    QListWidget* GetToolbarList() const { return m_pToolbars; }
    // Keyboard page: the edit whose sequence AssignShortcut gives.
    QKeySequenceEdit* GetKeyEdit() const { return m_pKeyEdit; }

    // Gives the selected command the key sequence of the edit; another
    // command holding the same sequence loses it.
    void AssignShortcut();
    // Removes the selected command's shortcut.
    void RemoveShortcut();
    // Every command's default shortcut back.
    void ResetAll();

private:
    void FillCommands();
    void ShowCurrentKeys();
    int SelectedCommand() const;

    CMainFrame& m_frame;
    QListWidget* m_pToolbars;
    QComboBox* m_pCategory;
    QListWidget* m_pCommandList;
    QKeySequenceEdit* m_pKeyEdit;
    QPushButton* m_pAssign;
    QPushButton* m_pRemove;
    QListWidget* m_pCurrentKeys;
};
