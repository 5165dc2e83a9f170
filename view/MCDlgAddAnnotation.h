#pragma once

// The modal dialog in which the user types the text of a text annotation,
// picks its font and colour and decides whether it goes to every frame. The
// caller reads m_annotation and m_nApplyToAll after OK.

#include "imaging/MCAnnotation.h"

#include <QDialog>

class CHalvoraDoc;
class QCheckBox;
class QLineEdit;

class MCDlgAddAnnotation : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTextChars = 64;

    // A new text annotation in the current annotation style, sized for the
    // document's current image; the title "Add Annotation".
    MCDlgAddAnnotation(QWidget* parent, CHalvoraDoc* pDoc);

    // Fills the controls from the annotation and the document; false without
    // a document. exec() calls it (and then ends at once with -1 without a
    // document); callers that run the dialog by other means call it first.
    bool OnInitDialog();
    int exec() override;
    void accept() override;

    QLineEdit* TextEdit() const { return m_pEdit; }
    QCheckBox* ApplyToAllBox() const { return m_pApplyToAll; }

    MCAnnotation m_annotation;
    QString m_strText;
    int m_nApplyToAll = 0;
    QString m_strTitle;

private:
    void OnFont();
    void OnColor();

    CHalvoraDoc* m_pDoc = nullptr;
    QLineEdit* m_pEdit = nullptr;
    QCheckBox* m_pApplyToAll = nullptr;
    bool m_bInitialised = false;
};
