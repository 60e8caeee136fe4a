#include "window/focusring.h"

#include "window/palette.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace velmo {

namespace {

constexpr int kRingWidth = 2;
// Between the control's edge and the ring, so the ring never touches the
// control's own border or fill.
constexpr int kRingGap = 1;
constexpr int kRingRadius = 5;

} // namespace

FocusRing::FocusRing(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

FocusRing* FocusRing::install(QWidget* window)
{
    auto* ring = new FocusRing(window);
    QObject::connect(qApp, &QApplication::focusChanged, ring, [ring](QWidget*, QWidget* now) { ring->follow(now); });
    ring->follow(QApplication::focusWidget());
    return ring;
}

void FocusRing::follow(QWidget* focused)
{
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = focused && focused != this && parentWidget()->isAncestorOf(focused) ? focused : nullptr;
    if (m_target)
        m_target->installEventFilter(this);
    place();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    // The control may move, change size or go while it keeps the focus (the
    // update notice appears in the header, say).
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const int outset = kRingGap + kRingWidth;
    const QRect around(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(around.adjusted(-outset, -outset, outset, outset));
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen{QColor(ACCENT)};
    pen.setWidth(kRingWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRingRadius, kRingRadius);
}

} // namespace velmo
