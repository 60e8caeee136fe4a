#pragma once

#include <atomic>
#include <stop_token>

namespace velmo {

// What the UI thread and the batch worker share. No lock: `running` is an
// atomic, and the batch's Cancel is a stop source, whose request and reads are
// safe from any thread; stopping the engine itself is the engine's business,
// through the token it gets with each job (EngineJob::stop).
struct RunState {
    std::atomic<bool> running{false};
    // The batch's Cancel. Start gives every batch a new one, on the UI thread and
    // only while no batch runs, so a Cancel never outlives its batch.
    std::stop_source stop;
    bool cancel_requested() const { return stop.stop_requested(); }
    // When the batch began, in seconds of the batch's steady clock.
    std::atomic<double> _start_time{0.0};
};

} // namespace velmo
