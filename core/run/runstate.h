#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace velmo {

class ChildProcess;

// State shared by the UI thread and the batch worker. `mutex` is the only lock
// in the application: it guards `current_proc` and is never held while waiting
// for a child.
struct RunState {
    std::atomic<bool> running{false};
    std::atomic<bool> cancel_requested{false};
    std::atomic<double> _start_time{0.0};

    std::mutex mutex;
    std::shared_ptr<ChildProcess> current_proc; // guarded by mutex

    void setCurrentProc(std::shared_ptr<ChildProcess> proc);
    void clearCurrentProc();
    // Cancel's half: terminates the running child, if any, under the lock.
    void terminateCurrentProc();
};

} // namespace velmo
