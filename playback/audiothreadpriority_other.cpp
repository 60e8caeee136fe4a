#include "playback/audiothreadpriority.h"

#include <QThread>

namespace velmo {

bool raiseAudioThreadPriority()
{
    // Where the toolkit's priorities mean something (Windows, macOS), the highest.
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
    return QThread::currentThread()->priority() == QThread::TimeCriticalPriority;
}

} // namespace velmo
