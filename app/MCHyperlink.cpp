/*
 * A QLabel drawn as a link: underlined, coloured through its palette by its hover and visited
 * state, and opening its URL on a left-button release.
 */
#include "app/MCHyperlink.h"

#include "platform/MCUserPrompt.h"

#include <QMouseEvent>

MCHyperlink::MCHyperlink(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent)
    , m_strUrl(url)
{
    setCursor(Qt::PointingHandCursor);
    // Plain text, so the label text is never read as markup.
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    ApplyColor();
}

QColor MCHyperlink::CurrentColor() const
{
    // Hover takes precedence over visited.
    if (m_bHover)
        return kHoverColor;
    return m_bVisited ? kVisitedColor : kLinkColor;
}

void MCHyperlink::ApplyColor()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, CurrentColor());
    setPalette(colours);
}

void MCHyperlink::enterEvent(QEnterEvent* event)
{
    m_bHover = true;
    ApplyColor();
    QLabel::enterEvent(event);
}

void MCHyperlink::leaveEvent(QEvent* event)
{
    m_bHover = false;
    ApplyColor();
    QLabel::leaveEvent(event);
}

void MCHyperlink::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the label counts, so dragging off after pressing cancels the click;
    // only a counted click marks the link visited.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        UserPrompt().OpenUrl(m_strUrl);
        m_bVisited = true;
        ApplyColor();
    }
    QLabel::mouseReleaseEvent(event);
}
