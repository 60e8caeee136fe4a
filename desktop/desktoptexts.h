#pragma once

#include "core/run/batchevents.h"

#include <QString>
#include <QStringList>

namespace velmo {

// What the end-of-batch notice says: the summary tells how it went, the body adds
// what a cancel left behind (empty otherwise).
struct NoticeText {
    QString summary;
    QString body;
};

NoticeText noticeText(const BatchOutcome& outcome);

// Why the machine is kept awake, as the desktop shows it in its list of
// inhibitors: which songs are being separated.
QString inhibitReason(const QStringList& files);

} // namespace velmo
