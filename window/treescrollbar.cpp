/*
 * Lets the style paint the scrollbar, then fills a triangle over each end button the style
 * reports.
 */
#include "window/treescrollbar.h"

#include "window/palette.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOptionSlider>

namespace velmo {

TreeScrollBar::TreeScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void TreeScrollBar::paintEvent(QPaintEvent* event)
{
    // Comes first, or it would paint over the arrows.
    QScrollBar::paintEvent(event);

    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(BG));
    for (const QStyle::SubControl control : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRectF button = style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
        // An end button the style gives no area gets no arrow.
        if (button.isEmpty())
            continue;
        const QPointF centre = button.center();
        const qreal half = button.width() * 0.28;
        // Y grows downwards, so a negative rise points up: a button 10 wide gives half 2.8 and
        // rise -1.68, putting the tip above the centre.
        const qreal rise = (control == QStyle::SC_ScrollBarSubLine ? -1.0 : 1.0) * half * 0.6;
        painter.drawPolygon(
            QPolygonF({centre + QPointF(-half, -rise), centre + QPointF(half, -rise), centre + QPointF(0.0, rise)}));
    }
}

} // namespace velmo
