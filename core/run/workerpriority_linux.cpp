#include "core/run/workerpriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmo {

int yieldToInteractiveThreads()
{
    // On Linux a nice value belongs to the thread (its task id), and a thread or
    // process it creates starts with it.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0)
        return 0;
    const int lower = std::min(now + 10, 19);
    if (::setpriority(PRIO_PROCESS, self, lower) != 0)
        return now;
    return lower;
}

} // namespace velmo
