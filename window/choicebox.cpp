#include "window/choicebox.h"

#include "window/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace velmo {

void ChoiceBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(TEXT_DIM));
    // 8 wide and 4 high, centred in the drop-down's 14 pixels at the right.
    const QPointF centre(width() - 1 - 7.5, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-4, -2));
    arrow.lineTo(centre + QPointF(4, -2));
    arrow.lineTo(centre + QPointF(0, 2));
    arrow.closeSubpath();
    painter.drawPath(arrow);
}

} // namespace velmo
