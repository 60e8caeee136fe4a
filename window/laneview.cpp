/*
 * Draws a lane's waveform and playhead, and turns clicks, drags and keys into seek signals, file
 * drags and clipboard copies. The waveform is rendered in refreshWaveform and kept in m_waveform,
 * so paintEvent only puts together the kept image, the problem text and the playhead line. Peaks
 * that arrive later in the same object show up only when refreshWaveform runs again. Seeking just
 * emits a signal; the line moves once setPlayhead is called. The mouse handlers share m_pressed,
 * which tells a click from a drag.
 */
#include "window/laneview.h"

#include "window/palette.h"
#include "window/waveformimage.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <cmath>
#include <limits>

namespace velmo {

namespace {

constexpr double kArrowSeconds = 5.0;

// Makes a new object at each call, since the drag and the clipboard each take ownership of the one
// they get.
QMimeData* fileMime(const QString& path)
{
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    return mime;
}

} // namespace

LaneView::LaneView(const QString& name, const QString& path, QWidget* parent)
    : QWidget(parent), m_name(name), m_path(path)
{
    setObjectName(QStringLiteral("lane_view_") + name);
    setAccessibleName(name);
    // Focus comes by Tab, not by mouse, so a click that seeks leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setMinimumSize(240, 44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt then skips clearing the background, which obliges paintEvent to fill the exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Drag to take %1 out").arg(QFileInfo(path).fileName()));
}

void LaneView::setPeaks(std::shared_ptr<const LanePeaks> peaks)
{
    if (peaks == m_peaks)
        return;
    m_peaks = std::move(peaks);
    // No count of peaks equals -1, so the refresh below cannot take the old image for a current
    // one.
    m_drawnPeaks = -1;
    m_drawnSketch = 0;
    refreshWaveform();
}

void LaneView::refreshWaveform()
{
    // Shown, the view is as wide as it is on screen (not before: a layout sizes it
    // as it shows): the peaks' sketch need be no finer.
    if (m_peaks && isVisible())
        m_peaks->setColumnsDrawn(std::lround(width() * devicePixelRatioF()));
    // Taken before drawing: what comes in meanwhile is drawn at the next refresh.
    const qsizetype ready = m_peaks ? m_peaks->ready() : 0;
    const qsizetype sketch = m_peaks ? m_peaks->sketched() : 0;
    // The image's size is in device pixels: a 300 x 44 view at a ratio of 2 needs 600 x 88. A
    // changed size or pixel ratio therefore forces a redraw even when no new peaks came in.
    if (ready == m_drawnPeaks && sketch == m_drawnSketch && m_waveform.size() == size() * devicePixelRatioF())
        return;
    m_drawnPeaks = ready;
    m_drawnSketch = sketch;
    m_waveform = m_peaks ? drawWaveform(*m_peaks, size(), devicePixelRatioF(), QColor(TEXT)) : QImage();
    update();
}

void LaneView::setPlayhead(double fraction)
{
    const int before = playheadX();
    m_playhead = fraction;
    const int after = playheadX();
    if (before == after)
        return;
    // Only the columns of the old and the new line are painted again.
    update(QRect(before - 1, 0, 3, height()));
    update(QRect(after - 1, 0, 3, height()));
}

// Maps the fraction to a pixel column: at a width of 401, 0.5 gives column 200 and anything above
// 1 gives 400. The -10 for no playhead keeps setPlayhead's three-pixel strips outside the widget,
// and paintEvent skips negative columns.
int LaneView::playheadX() const
{
    if (m_playhead < 0)
        return -10;
    return int(std::lround(std::clamp(m_playhead, 0.0, 1.0) * (width() - 1)));
}

void LaneView::setState(bool solo, bool muted, bool sounding, const QString& problem)
{
    if (solo == m_solo && muted == m_muted && sounding == m_sounding && problem == m_problem)
        return;
    // Taken before the members change, since stateText reads them. A change of `sounding` alone
    // repaints but announces nothing.
    const QString before = stateText();
    m_solo = solo;
    m_muted = muted;
    m_sounding = sounding;
    m_problem = problem;
    update();
    if (stateText() != before) {
        setAccessibleDescription(stateText());
        // Qt announces a widget's new description itself only to a listener it has made.
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

QString LaneView::stateText() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    QStringList states;
    if (m_solo)
        states << QStringLiteral("solo");
    if (m_muted)
        states << QStringLiteral("muted");
    return states.join(QStringLiteral(", "));
}

void LaneView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.fillRect(rect(), QColor(BG));
    // A lane that is not heard is drawn faded: mute, someone else's solo, a problem.
    painter.setOpacity(m_sounding ? 1.0 : 0.35);
    if (!m_waveform.isNull())
        painter.drawImage(QPoint(0, 0), m_waveform);
    painter.setOpacity(1.0);
    if (!m_problem.isEmpty()) {
        painter.setPen(QColor(TEXT));
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_problem);
    }
    const int x = playheadX();
    if (x >= 0) {
        painter.setPen(QPen(QColor(WHITE), 1));
        painter.drawLine(x, 0, x, height() - 1);
    }
}

void LaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshWaveform();
}

// Refreshes made while the view was hidden gave the peaks no column count; now that it counts as
// visible, this one does.
void LaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshWaveform();
}

void LaneView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_pressAt = event->position().toPoint();
}

void LaneView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so that the button's release is not taken for a click that
    // seeks.
    m_pressed = false;
    startFileDrag();
}

// The reverse of playheadX: at a width of 401, a release at x = 100 asks for 0.25. The clamp
// covers a release outside the view, and the width check keeps the divisor above zero.
void LaneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (width() > 1)
        Q_EMIT seekRequested(std::clamp(event->position().x() / double(width() - 1), 0.0, 1.0));
}

void LaneView::startFileDrag()
{
    if (!QFileInfo::exists(m_path))
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(fileMime(m_path));
    if (!m_waveform.isNull())
        drag->setPixmap(QPixmap::fromImage(m_waveform).scaledToWidth(160, Qt::SmoothTransformation));
    // Only copying is offered, so that a drop target is not invited to move the lane's file away.
    drag->exec(Qt::CopyAction);
}

void LaneView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (QFileInfo::exists(m_path))
            QApplication::clipboard()->setMimeData(fileMime(m_path));
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        Q_EMIT stepRequested(-kArrowSeconds);
        return;
    case Qt::Key_Right:
        Q_EMIT stepRequested(kArrowSeconds);
        return;
    case Qt::Key_Home:
        // The view does not know the song's length, so an infinite step stands for "to the end"; a
        // receiver has to bound the result.
        Q_EMIT stepRequested(-std::numeric_limits<double>::infinity());
        return;
    case Qt::Key_End:
        Q_EMIT stepRequested(std::numeric_limits<double>::infinity());
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace velmo
