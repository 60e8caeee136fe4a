#pragma once

#include <atomic>

namespace velmo {

// The flags the UI thread and the batch worker share. They are plain atomics:
// stopping the engine itself is the engine's business (Engine::cancel), so no
// lock is shared between the two threads here.
struct RunState {
    std::atomic<bool> running{false};
    std::atomic<bool> cancel_requested{false};
    // When the batch began, in seconds of the batch's steady clock.
    std::atomic<double> _start_time{0.0};
};

} // namespace velmo
