#pragma once

#include "window/demucsapp.h"

#include <QEvent>
#include <QObject>
#include <QStringList>

namespace velmo::test {

// Follows what a person would see: every mark a row receives and every distinct
// text of the status line. The worker's posts arrive as separate meta-call events,
// so looking at the line before each of them sees every state it passed through.
class BatchWatcher : public QObject {
public:
    explicit BatchWatcher(DemucsApp& app);
    ~BatchWatcher() override;

    void noteStatus();
    // The marks row `row` received, in order.
    QStringList marksOf(int row) const;

    QStringList marks;    // "<row> <mark>"
    QStringList statuses; // distinct texts of the status line, in order

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DemucsApp& m_app;
};

} // namespace velmo::test
