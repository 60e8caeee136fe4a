/*
 * Keeps two texts and a fraction and pushes each change to the widgets: a text setter stores its
 * half and rebuilds the whole label, while the bar follows the fraction only once showFraction has
 * run.
 */
#include "window/statusline.h"

#include "core/presentation/progressvalue.h"

#include <QLabel>
#include <QProgressBar>
#include <QStringList>

namespace velmo {

StatusLine::StatusLine(AppWidgets& widgets) : m_widgets(widgets) {}

void StatusLine::showFraction()
{
    m_fractionShown =
        m_fraction.addNotifier([this] { m_widgets.progress_total_bar->setValue(progressSteps(m_fraction.value())); });
    m_fraction = 0.0;
    // Writing 0.0 to a fraction already at 0.0 notifies nobody, so the bar is set directly.
    m_widgets.progress_total_bar->setValue(0);
}

void StatusLine::setStatus(const QString& msg)
{
    m_statusText = msg;
    _update_progress_label();
}

void StatusLine::setProgress(const QString& msg)
{
    m_progressText = msg;
    _update_progress_label();
}

void StatusLine::_update_progress_label()
{
    QStringList parts;
    if (!m_statusText.isEmpty())
        parts << m_statusText;
    if (!m_progressText.isEmpty())
        parts << m_progressText;
    if (m_widgets.progress_frame_label)
        m_widgets.progress_frame_label->setText(parts.join(QStringLiteral("  ")));
}

} // namespace velmo
