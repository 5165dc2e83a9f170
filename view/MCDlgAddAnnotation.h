#pragma once

// The modal dialog in which the user types the text of a text annotation,
// takes it from a DICOM element of the current file ("From Header..."), picks
// its font and colour and decides whether it goes to every frame. The caller
// reads m_annotation and m_nApplyToAll after OK.

#include "imaging/MCAnnotation.h"
#include "platform/MCUserPrompt.h"

#include <QDialog>

#include <functional>

struct MCTextStyles;

class CHalvoraDoc;
class QCheckBox;
class QLineEdit;

// What the header viewer's tag picker is given and hands back: the element to
// preselect (-1 for none), then the chosen element and its value text.
struct MTagPick {
    int32_t m_nGroup = -1;
    int32_t m_nElement = -1;
    QString m_strValue;
};
// Runs the tag picker on the document; true when the user left it with OK.
using MTagPicker = std::function<bool(CHalvoraDoc& doc, MTagPick& pick)>;

// The annotation's font as the font dialog takes it, with its height in
// points (weight 0 and no face without a font block).
MPromptFont PromptFontOf(const MCAnnotation& annotation);
// Gives the annotation the font chosen (height in points), making its font
// block when it has none.
void ApplyPromptFont(MCAnnotation& annotation, const MPromptFont& font);

class MCDlgAddAnnotation : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTextChars = 64;

    // A new text annotation in the text style of styles, sized for the
    // document's current image; the title "Add Annotation".
    MCDlgAddAnnotation(QWidget* parent, CHalvoraDoc* pDoc, const MCTextStyles& styles);

    // The application's tag picker behind "From Header..." (the header viewer
    // lives beside this module); without one the button does nothing.
    static void SetTagPicker(MTagPicker picker);

    // Fills the controls from the annotation and the document; false without
    // a document. exec() calls it (and then ends at once with -1 without a
    // document); callers that run the dialog by other means call it first.
    bool OnInitDialog();
    int exec() override;
    void accept() override;

    // The buttons: font and colour dialogs, the tag picker, the help topic.
    void OnFont();
    void OnColor();
    void OnFromHeader();
    void OnHelp();

    QLineEdit* TextEdit() const { return m_pEdit; }
    QCheckBox* ApplyToAllBox() const { return m_pApplyToAll; }

    MCAnnotation m_annotation;
    QString m_strText;
    int m_nApplyToAll = 0;
    QString m_strTitle;
    // The font dialog's font; between uses its height holds the size in points.
    MPromptFont m_logFont;

private:
    // The edit control shows the text, all of it selected.
    void ShowText(const QString& strText);

    CHalvoraDoc* m_pDoc = nullptr;
    QLineEdit* m_pEdit = nullptr;
    QCheckBox* m_pApplyToAll = nullptr;
    bool m_bInitialised = false;
};
