#pragma once

// The "DICOM Tags" dialog: the top-level elements of the file that holds the
// current frame, filtered by tab ("All", "Patient", "Study", "Physician",
// "Image") and by the hide check boxes, with the text export and viewers for
// sequences and numbers. It works on its own copy of the data set; nothing is
// written back. As a tag picker it hands back the group, element and value
// text of the row chosen with OK.

#include <memory>

#include <QDialog>

class CDicomFile;
class CHalvoraDoc;
class MCTagTable;
class QCheckBox;
class QPushButton;
class QTabBar;

class MCDlgListTags : public QDialog {
    Q_OBJECT
public:
    // With a document the dialog copies the data set of the file that holds the
    // current frame and remembers the document's path name for the export
    // (the file's form, below, with the document's current file and path).
    MCDlgListTags(QWidget* parent, CHalvoraDoc* pDoc);
    // On a copy of the given file (none when null); strPathName stands for the
    // document's path name.
    MCDlgListTags(QWidget* parent, const CDicomFile* pFile, const QString& strPathName);
    ~MCDlgListTags() override;

    // Sets the caption, fills the list and runs the dialog modally.
    int DoModal();
    // What opening does: caption, list, the Export button's visibility.
    void OnInitDialog();
    // Empties the list and lists the elements the current tab and hide flags admit.
    void FillList();

    // The buttons and the list's double-click.
    void OnExport();
    void OnHelp();
    void OnOK();
    void OnDblClickList();

    bool m_bHideZeroLength = false;
    bool m_bHidePrivate = false;
    QString m_strValue;
    int32_t m_nGroup = -1;
    int32_t m_nElement = -1;
    std::unique_ptr<CDicomFile> m_pDataSet;
    QString m_strTitle;
    CHalvoraDoc* m_pDoc = nullptr; // not owned
    int m_nTab = 0;

    MCTagTable* GetList() const { return m_pList; }
    QTabBar* GetTabs() const { return m_pTabs; }
    QCheckBox* GetHideZeroLength() const { return m_pHideZero; }
    QCheckBox* GetHidePrivate() const { return m_pHidePrivate; }
    QPushButton* GetExportButton() const { return m_pExport; }

private:
    void CreateControls();
    void OnCheckBox();

    QString m_strPathName;
    MCTagTable* m_pList = nullptr;
    QTabBar* m_pTabs = nullptr;
    QCheckBox* m_pHideZero = nullptr;
    QCheckBox* m_pHidePrivate = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pHelp = nullptr;
};
