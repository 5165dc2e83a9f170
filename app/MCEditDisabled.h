#pragma once

// A read-only text field that never takes the caret or the keyboard focus: the
// arrow cursor over it, and the button-face colour as its background. Used by
// the About box, the New DICOMDIR dialog and the image save dialog.

#include <QPlainTextEdit>

class MCEditDisabled : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MCEditDisabled(QWidget* parent = nullptr);

    // One line without wrapping or scroll bars, as high as one line of text.
    void SetSingleLine();

    // The background colour (the button-face colour when it was constructed).
    QColor BackgroundColor() const { return m_crBackground; }

protected:
    // Focus is refused: the default handling would show the caret.
    void focusInEvent(QFocusEvent* event) override;

private:
    QColor m_crBackground;
};
