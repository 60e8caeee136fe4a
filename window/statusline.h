#pragma once

// The status line above the progress bar, and the bar: the status text and the
// progress text joined by two spaces, either left out when empty, and the batch's
// fraction (`progress_total_var`, 0 to 1) that the bar shows. Both texts are set
// only through setStatus and setProgress. Lives in the UI thread: the batch's
// posts arrive here in the order they were posted.

#include "window/appwidgets.h"

#include <QProperty>
#include <QString>

namespace velmo {

class StatusLine final {
public:
    // `widgets.progress_frame_label` and `widgets.progress_total_bar` are filled by
    // the window's builders.
    explicit StatusLine(AppWidgets& widgets);

    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Once the progress bar exists: it shows 0 and follows every write to the fraction.
    void showFraction();

    void setStatus(const QString& msg);
    void setProgress(const QString& msg);
    // Shows both texts on the label.
    void _update_progress_label();

    QProperty<double>& fraction() { return m_fraction; }

private:
    AppWidgets& m_widgets;
    QString m_statusText;
    QString m_progressText;
    QProperty<double> m_fraction{0.0};
    QPropertyNotifier m_fractionShown; // keeps the bar following the fraction
};

} // namespace velmo
