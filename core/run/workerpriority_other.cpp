#include "core/run/workerpriority.h"

#include <QThread>

namespace velmo {

int yieldToInteractiveThreads()
{
    // Where threads have priorities of their own (Windows, macOS), below normal.
    QThread::currentThread()->setPriority(QThread::LowPriority);
    return 0;
}

} // namespace velmo
