#include "view/MC3DCaption.h"

#include "paint/MCViewLayout.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The text's distance from the strip's left and top edges, and the room kept
// right of it and below it.
constexpr int kInset = 4;
// From the top left corner; lines that do not fit the width wrap at blanks.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

MC3DCaption::MC3DCaption(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("1001"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool MC3DCaption::SetStatus(const QString& strStatus)
{
    if (strStatus == m_strStatus)
        return false;
    m_strStatus = strStatus;
    update();
    return true;
}

QFont MC3DCaption::CaptionFont()
{
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(10);
    return font;
}

int MC3DCaption::GetNeededWidth() const
{
    return kInset + QFontMetrics(CaptionFont(), this).horizontalAdvance(GetText()) + kInset;
}

int MC3DCaption::GetNeededHeight(int nWidth) const
{
    const QRect box(0, 0, std::max(1, nWidth - 2 * kInset), 100000);
    return kInset + QFontMetrics(CaptionFont(), this).boundingRect(box, kTextFlags, GetText()).height()
        + kInset;
}

QString MC3DCaption::GetText() const
{
    const QString strCaption = QString::fromLatin1(EditCellCaption(kEditCell3D));
    return m_strStatus.isEmpty() ? strCaption : strCaption + QStringLiteral(" - ") + m_strStatus;
}

void MC3DCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = QColor::fromRgb(kCaption3DColor);
    painter.fillRect(rect(), background);
    painter.setFont(CaptionFont());
    painter.setPen(Qt::black);
    painter.setBackground(background);
    painter.drawText(rect().adjusted(kInset, kInset, -kInset, 0), kTextFlags, GetText());
}
