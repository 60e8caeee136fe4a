/*
 * Cuts frame counts to whole seconds and splits them into clock fields, for one time or for
 * position and length together.
 */
#include "core/presentation/playtime.h"

namespace velmo {

QString playTimeText(qint64 frames, int sampleRate)
{
    // A rate or frame count of 0 or less gives "0:00", which also avoids dividing by zero.
    const qint64 seconds = sampleRate > 0 && frames > 0 ? frames / sampleRate : 0;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

QString playPositionText(qint64 position, qint64 length, int sampleRate)
{
    return playTimeText(position, sampleRate) + QStringLiteral(" of ") + playTimeText(length, sampleRate);
}

} // namespace velmo
