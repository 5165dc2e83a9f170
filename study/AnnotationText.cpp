#include "study/AnnotationText.h"

#include "imaging/MCAnnotation.h"

#include <QColor>
#include <QPainter>
#include <QRect>

#include <cmath>

void DrawAnnotationText(
    QPainter& painter, const MCAnnotation& a, int32_t nLeft, int32_t nTop, int32_t nRight, int32_t nBottom)
{
    painter.save();
    painter.setFont(a.GetQFont());
    painter.setPen(
        QColor(int((a.GetColor() >> 16) & 0xFF), int((a.GetColor() >> 8) & 0xFF), int(a.GetColor() & 0xFF)));
    QRect rect(QPoint(nLeft, nTop), QSize(nRight - nLeft, nBottom - nTop));
    // A label angle turns the text about the rectangle's top-left corner
    // (counter-clockwise on the screen); text annotations have none.
    const int nAngle = a.GetFont() ? int(std::trunc(a.GetFont()->GetAngle() + 0.5)) : 0;
    if (nAngle != 0) {
        painter.translate(nLeft, nTop);
        painter.rotate(-nAngle);
        rect.moveTopLeft(QPoint(0, 0));
    }
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, a.GetText());
    painter.restore();
}
