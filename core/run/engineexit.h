#pragma once

#include <chrono>

namespace velmo {

struct RunState;

// How long an engine asked to end (SIGTERM) gets before it is killed.
inline constexpr std::chrono::milliseconds ENGINE_EXIT_GRACE{2000};

// The application is about to end (its window was closed): the batch starts
// nothing more, and a child engine that runs is asked to end, given `grace`,
// then killed; this returns once it is gone, or after a further bounded wait
// should even SIGKILL take its time. With no child (idle, or the engine
// in-process) it returns at once: it never waits for the batch worker, and so
// never for the in-process engine or the interpreter lock it holds.
// Called on the UI thread; takes the run-state lock only to signal, never to wait.
void endEngineBeforeExit(RunState& state, std::chrono::milliseconds grace = ENGINE_EXIT_GRACE);

} // namespace velmo
