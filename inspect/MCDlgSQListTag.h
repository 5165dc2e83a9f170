#pragma once

// The "SQ Tag List" dialog: the elements of one item ("block") of a sequence
// at a time, with the hide filters of the DICOM Tags dialog, grey group-length
// rows and red VRs for tags the dictionary does not know. A double-click opens
// nested sequences in a further dialog and numeric elements in the number
// dialog. It only reads.

#include <QDialog>

class CDicomFile;
class CDicomTag;
class MCTagTable;
class QCheckBox;
class QComboBox;

class MCDlgSQListTag : public QDialog {
    Q_OBJECT
public:
    MCDlgSQListTag(CDicomFile* pDataSet, const QString& strCharset, QWidget* parent);

    // Fills the blocks and the list (when a sequence is set), then runs the dialog.
    int DoModal();
    // One entry per item, "1", "2", ...; block 0 becomes current and is listed.
    void FillBlockCombo();
    // Lists the elements of the item m_nBlock of the sequence.
    void FillList(const CDicomTag* pSequence);

    bool m_bHideZeroLength = false;
    bool m_bHidePrivate = false;
    int m_nBlock = 0;
    CDicomFile* m_pDataSet; // not owned
    const CDicomTag* m_pSequence = nullptr; // not owned
    QString m_strCharset;

    MCTagTable* GetList() const { return m_pList; }
    QComboBox* GetBlockCombo() const { return m_pBlocks; }
    QCheckBox* GetHideZeroLength() const { return m_pHideZero; }
    QCheckBox* GetHidePrivate() const { return m_pHidePrivate; }
    // What a double-click on the selected row does (also the list's double-click).
    void OnDblClickList();

private:
    void OnCheckBox();
    void OnBlockChanged(int nIndex);

    MCTagTable* m_pList = nullptr;
    QComboBox* m_pBlocks = nullptr;
    QCheckBox* m_pHideZero = nullptr;
    QCheckBox* m_pHidePrivate = nullptr;
    bool m_bFilling = false;
};
