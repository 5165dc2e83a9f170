#pragma once

// "New DICOMDIR": the folder whose DICOM files the DICOMDIR lists, where the
// DICOMDIR goes (into that folder, or one level up into its parent), whether
// sub-folders are scanned and whether the DICOMDIR is opened afterwards.

#include <QDialog>

class MCEditDisabled;
class QCheckBox;
class QPushButton;
class QRadioButton;

class MCDlgCreateDICOMDIR : public QDialog {
    Q_OBJECT
public:
    // Where the DICOMDIR is written.
    enum Destination : int {
        kDestinationSelectedFolder = 0,
        kDestinationOneLevelUp = 1,
    };

    // Starts with the process's current folder (the working folder when that
    // is the file-system root), one level up, sub-folders included and
    // "Open the DICOMDIR" off. "Browse..." is the default button until the
    // user has chosen a folder, and OK only from then on: Enter alone never
    // writes a DICOMDIR for a folder nobody chose.
    explicit MCDlgCreateDICOMDIR(QWidget* parent = nullptr);

    // Results for the caller.
    QString GetFolder() const { return m_strFolder; }
    int GetDestination() const { return m_nDestination; }
    bool GetIncludeSubfolders() const { return m_bIncludeSubfolders; }
    bool GetOpenAfterCreation() const { return m_bOpenAfterCreation; }

    void SetFolder(const QString& strFolder);

    // "Browse..." (1009): the folder chooser, starting at the folder shown.
    void OnBrowse();
    // OK: refused with a message while no folder is chosen.
    void accept() override;
    // "Help..." (1014).
    void OnHelp();

    MCEditDisabled* GetFolderEdit() const { return m_pFolderEdit; }
    QRadioButton* GetSelectedFolderRadio() const { return m_pSelectedFolder; }
    QRadioButton* GetOneLevelUpRadio() const { return m_pOneLevelUp; }
    QCheckBox* GetSubfoldersCheck() const { return m_pSubfolders; }
    QCheckBox* GetOpenCheck() const { return m_pOpen; }
    QPushButton* GetBrowseButton() const { return m_pBrowse; }
    QPushButton* GetOkButton() const { return m_pOk; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadControls();
    void UpdateDefaultButton();

    QString m_strFolder;
    int m_nDestination = kDestinationOneLevelUp;
    bool m_bOpenAfterCreation = false;
    bool m_bIncludeSubfolders = true;
    bool m_bFolderChosen = false;

    MCEditDisabled* m_pFolderEdit; // 1008
    QPushButton* m_pBrowse; // 1009
    QPushButton* m_pOk; // 1
    QRadioButton* m_pSelectedFolder; // 1010
    QRadioButton* m_pOneLevelUp; // 1011
    QCheckBox* m_pSubfolders; // 1012
    QCheckBox* m_pOpen; // 1013
};
