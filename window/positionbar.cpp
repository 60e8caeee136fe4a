/*
 * Draws the song's position and turns mouse and keyboard input into seek requests. The bar does
 * not move its own playhead: a click emits seekRequested, a key emits stepRequested, and the
 * picture changes when the owner calls setPosition with the new frame. Frames, length and rate are
 * stored together, so the text and the seconds come from the same update as the drawing.
 */
#include "window/positionbar.h"

#include "core/presentation/playtime.h"
#include "window/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

PositionBar::PositionBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("position_bar"));
    setAccessibleName(QStringLiteral("Position"));
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PositionBar::setPosition(qint64 frame, qint64 length, int sampleRate)
{
    // The owner calls this at the display's pace; an unchanged position costs no repaint.
    if (frame == m_position && length == m_length && sampleRate == m_rate)
        return;
    m_position = frame;
    m_length = length;
    m_rate = sampleRate;
    update();
}

QString PositionBar::positionText() const
{
    return playPositionText(m_position, m_length, m_rate);
}

void PositionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Of the 14 pixels of height 6 remain, so a radius of 3 gives fully round ends.
    const QRectF track = QRectF(rect()).adjusted(0, 4, 0, -4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(BG));
    painter.drawRoundedRect(track, 3, 3);
    // No length, no playhead: the empty track alone is drawn and nothing is divided by zero.
    if (m_length > 0) {
        const double fraction = std::clamp(double(m_position) / double(m_length), 0.0, 1.0);
        painter.setBrush(QColor(ACCENT));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 3, 3);
        painter.setBrush(QColor(WHITE));
        painter.drawEllipse(QPointF(track.left() + track.width() * fraction, height() / 2.0), 5, 5);
    }
}

void PositionBar::seekTo(double x)
{
    // The last pixel is width - 1, so it maps to exactly 1.0: in a bar 201 wide, x = 50 asks for
    // 0.25. A drag past either edge is held at that end.
    if (width() > 1)
        Q_EMIT seekRequested(std::clamp(x / double(width() - 1), 0.0, 1.0));
}

void PositionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void PositionBar::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button of its own, so the held buttons are tested.
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

void PositionBar::keyPressEvent(QKeyEvent* event)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        Q_EMIT stepRequested(-5.0);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        Q_EMIT stepRequested(5.0);
        return;
    case Qt::Key_PageDown:
        Q_EMIT stepRequested(-30.0);
        return;
    case Qt::Key_PageUp:
        Q_EMIT stepRequested(30.0);
        return;
    case Qt::Key_Home:
        Q_EMIT stepRequested(-inf);
        return;
    case Qt::Key_End:
        Q_EMIT stepRequested(inf);
        return;
    default:
        // The base class ignores the key, which passes it up to the dialog.
        QWidget::keyPressEvent(event);
    }
}

} // namespace velmo
