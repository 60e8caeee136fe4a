#include "desktop/desktoptexts.h"

#include <QFileInfo>

namespace velmo {

namespace {

QString filesDone(int done)
{
    return done == 1 ? QStringLiteral("1 file done") : QStringLiteral("%1 files done").arg(done);
}

QString doneAndFailed(int done, int failed)
{
    return QStringLiteral("%1 done, %2 failed").arg(done).arg(failed);
}

} // namespace

NoticeText noticeText(const BatchOutcome& outcome)
{
    if (outcome.cancelled) {
        QString body;
        if (outcome.failed > 0)
            body = doneAndFailed(outcome.done, outcome.failed) + QStringLiteral(" before the cancel");
        else if (outcome.done > 0)
            body = filesDone(outcome.done) + QStringLiteral(" before the cancel");
        return {QStringLiteral("Cancelled"), body};
    }
    if (outcome.failed > 0)
        return {doneAndFailed(outcome.done, outcome.failed), QString()};
    return {filesDone(outcome.done), QString()};
}

QString inhibitReason(const QStringList& files)
{
    if (files.isEmpty())
        return QStringLiteral("Separating songs into stems");
    const QString first = QFileInfo(files.first()).fileName();
    if (files.size() == 1)
        return QStringLiteral("Separating %1 into stems").arg(first);
    const qsizetype more = files.size() - 1;
    return QStringLiteral("Separating %1 and %2 more %3 into stems")
        .arg(first)
        .arg(more)
        .arg(more == 1 ? QStringLiteral("song") : QStringLiteral("songs"));
}

} // namespace velmo
