#pragma once

// The "Number" dialog: every value of a numeric element, one per line, under
// a caption that names the value type. Read-only.

#include <QDialog>
#include <QStringList>

class CDicomTag;
class QLabel;
class QListWidget;

// The caption for a numeric VR ("Signed Short" ... "Desimal String"); empty for others.
QString NumberCaption(const QString& strVR);
// The lines of a numeric element: binary values in the byte order the data set
// holds them in memory (whole values only), IS/DS texts split at every "\".
QStringList NumberLines(const CDicomTag& tag);

class MCDlgTagNumberSmall : public QDialog {
    Q_OBJECT
public:
    MCDlgTagNumberSmall(const CDicomTag* pTag, QWidget* parent);

    // Fills the dialog and runs it; -1 at once without an element or for a
    // VR that is not numeric.
    int DoModal();
    // Fills the name and the lines; false for a missing or non-numeric element.
    bool OnInitDialog();
    void AddValue(const QString& strText);

    QString m_strName;
    const CDicomTag* m_pTag; // not owned

    QListWidget* GetList() const { return m_pList; }
    QLabel* GetNameLabel() const { return m_pName; }

private:
    QLabel* m_pName = nullptr;
    QListWidget* m_pList = nullptr;
};
