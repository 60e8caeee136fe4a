#include "core/run/runstate.h"

#include "core/run/childprocess.h"

namespace velmo {

void RunState::setCurrentProc(std::shared_ptr<ChildProcess> proc)
{
    const std::lock_guard lock(mutex);
    current_proc = std::move(proc);
}

void RunState::clearCurrentProc()
{
    std::shared_ptr<ChildProcess> released;
    {
        const std::lock_guard lock(mutex);
        released.swap(current_proc);
    }
}

void RunState::terminateCurrentProc()
{
    const std::lock_guard lock(mutex);
    if (current_proc)
        current_proc->terminate();
}

} // namespace velmo
