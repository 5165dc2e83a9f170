/*
 * Paints the caption strip of the 3D pane: the edit cells' caption for the 3D cell, followed by "
 * - " and the status while one is set, drawn over the strip's colour.
 */
#include "view/MCStatic.h"

#include "paint/MCViewLayout.h"

#include <QPainter>

MCStatic::MCStatic(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("1001"));
    // The whole rectangle is filled in paintEvent, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MCStatic::SetStatus(const QString& strStatus)
{
    // An unchanged status returns before update(), so repeating the same report causes no repaint.
    if (strStatus == m_strStatus)
        return;
    m_strStatus = strStatus;
    update();
}

QString MCStatic::GetText() const
{
    const QString strCaption = QString::fromLatin1(EditCellCaption(kEditCell3D));
    return m_strStatus.isEmpty() ? strCaption : strCaption + QStringLiteral(" - ") + m_strStatus;
}

void MCStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = QColor::fromRgb(kCaption3DColor);
    painter.fillRect(rect(), background);
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBackground(background);
    painter.drawText(rect().adjusted(4, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, GetText());
}
