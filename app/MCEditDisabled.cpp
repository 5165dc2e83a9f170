/*
 * A QPlainTextEdit made inert: read-only, no text interaction or focus, an arrow cursor and a
 * background in the palette's button colour. SetSingleLine sizes it to one line.
 */
#include "app/MCEditDisabled.h"

#include <QFocusEvent>

MCEditDisabled::MCEditDisabled(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_crBackground(palette().color(QPalette::Button))
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    viewport()->setCursor(Qt::ArrowCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, m_crBackground);
    colours.setColor(QPalette::Window, m_crBackground);
    setPalette(colours);
}

void MCEditDisabled::SetSingleLine()
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Margins count on both sides: a line spacing of 16, a document margin of 4 and a frame width
    // of 1 give 16 + 8 + 2 = 26.
    const int margins = static_cast<int>(document()->documentMargin() * 2) + frameWidth() * 2;
    setFixedHeight(fontMetrics().lineSpacing() + margins);
}

void MCEditDisabled::focusInEvent(QFocusEvent* event)
{
    // Not passed on: no caret, no focus frame.
    event->ignore();
    clearFocus();
}
