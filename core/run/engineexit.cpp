#include "core/run/engineexit.h"

#include "core/run/childprocess.h"
#include "core/run/runstate.h"

#include <memory>
#include <mutex>
#include <thread>

namespace velmo {

namespace {

// What a killed process may still take before the kernel has torn it down.
constexpr std::chrono::milliseconds KILL_WAIT{2000};

bool waitUntilExited(const ChildProcess& child, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (child.hasExited())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void endEngineBeforeExit(RunState& state, std::chrono::milliseconds grace)
{
    state.cancel_requested = true;
    std::shared_ptr<ChildProcess> child;
    {
        const std::lock_guard lock(state.mutex);
        child = state.current_proc;
        if (child)
            child->terminate();
    }
    if (!child || waitUntilExited(*child, grace))
        return;
    {
        // Still the handle's child: the worker has not reaped it, so its process id is still ours.
        const std::lock_guard lock(state.mutex);
        if (state.current_proc == child)
            child->kill();
    }
    waitUntilExited(*child, KILL_WAIT);
}

} // namespace velmo
