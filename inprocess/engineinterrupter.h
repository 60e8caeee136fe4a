#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace velmo {

// Stops the in-process engine soon after Cancel, without waiting for its next
// progress advance: the engine's Python thread gets an asynchronous exception
// (velmo.CancelledByUser), which Python raises at that thread's next bytecode
// boundary, that is between two torch operations.
//
// It is aimed only at the engine call that was running when Cancel was pressed.
// Each call is registered, with its thread and a generation number, under the
// interrupter's lock while the worker holds the GIL; the exception is set only while
// holding the GIL and the lock, and only while that same call is still
// registered. When the call ends, the worker (still holding the GIL, before any
// other Python code runs on its thread) unregisters it and clears any exception
// that was set but not yet raised. So no later call and nothing after the call
// can receive it.
//
// Nor is it set while the engine's thread is inside code that takes a
// process-wide lock without releasing it on an exception: the progress counters
// (tqdm draws its bar between acquire() and release()) and the import system.
// A lock left held there would hang the next batch; the exception waits until
// the thread is out of such code.
//
// The GIL is only ever taken on the interrupter's own thread: Cancel (UI thread)
// only signals it, so the window never waits for Python. Lock order: GIL, then
// the interrupter's lock, never the other way round.
class EngineInterrupter {
public:
    // `stillStopping` is called on the interrupter's thread, under the
    // interrupter's lock, when the call has not stopped a moment after Cancel (a
    // native operation that cannot be interrupted is running); it may only post.
    explicit EngineInterrupter(std::function<void()> stillStopping);
    ~EngineInterrupter();

    EngineInterrupter(const EngineInterrupter&) = delete;
    EngineInterrupter& operator=(const EngineInterrupter&) = delete;

    // Any thread, from a stop callback of the call's token (the stop is requested
    // before this runs): aims at the call running now, if any. Takes only the
    // interrupter's lock, briefly.
    void requestInterrupt();

    // The worker, holding the GIL, before it runs any engine code for a file.
    // False when `stop` was requested first: the call must not start.
    bool beginCall(const std::stop_token& stop);
    // The worker, holding the GIL, as soon as the engine has returned or failed.
    void endCall();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmo
