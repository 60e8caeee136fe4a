#include "playback/audiothreadpriority.h"

#include <pthread.h>
#include <sched.h>

namespace velmo {

bool raiseAudioThreadPriority()
{
    // Low among real-time priorities: above every ordinary thread, below the
    // sound server's own and the kernel's. The thread sleeps between callbacks
    // and mixes a period in well under a millisecond, so it cannot starve others.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR) + 4;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

} // namespace velmo
