/*
 * Records what the window shows during a batch in two lists that tests read afterwards. Changes in
 * the file list's model add row marks, while an application-wide event filter samples the status
 * label ahead of each meta-call event. It has to exist before the batch starts, and the app must
 * outlive it.
 */
#include "support/batchwatcher.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLabel>
#include <QTreeWidget>

namespace velmo::test {

BatchWatcher::BatchWatcher(DemucsApp& app) : m_app(app)
{
    QObject::connect(m_app.widgets().file_tree->model(), &QAbstractItemModel::dataChanged, this,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                         for (int r = from.row(); r <= to.row(); ++r) {
                             // The mark is in column 1. A change reported for columns 0 to 2
                             // covers it as well, so the range is tested rather than equality.
                             if (from.column() <= 1 && to.column() >= 1)
                                 marks << QStringLiteral("%1 %2").arg(r).arg(
                                     m_app.widgets().file_tree->topLevelItem(r)->text(1));
                         }
                     });
    QCoreApplication::instance()->installEventFilter(this);
}

BatchWatcher::~BatchWatcher()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool BatchWatcher::eventFilter(QObject*, QEvent* event)
{
    // The text is read before the event is delivered, so what the last event writes is noted only
    // by a later event or by a direct call of noteStatus.
    if (event->type() == QEvent::MetaCall)
        noteStatus();
    // False lets the event continue to its receiver; the filter only watches.
    return false;
}

void BatchWatcher::noteStatus()
{
    const QString text = m_app.widgets().progress_frame_label->text();
    if (statuses.isEmpty() || statuses.last() != text)
        statuses << text;
}

QStringList BatchWatcher::marksOf(int row) const
{
    QStringList out;
    // The space after the number keeps row 1 from matching the entries of row 10. Taking
    // everything from the second field on keeps a mark that itself contains spaces whole.
    for (const QString& m : marks)
        if (m.startsWith(QString::number(row) + u' '))
            out << m.section(u' ', 1);
    return out;
}

} // namespace velmo::test
