#pragma once

namespace velmo {

// Lowers the calling thread's scheduling priority (nice 10 above what it had),
// which every thread and child process it starts from then on inherits: the
// batch's worker calls it first, so the engine's threads and processes yield the
// processor to the window and to the player's sound, which run at the priority
// they had. Needs no privilege. Returns the niceness the thread has now.
int yieldToInteractiveThreads();

} // namespace velmo
