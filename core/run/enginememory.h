#pragma once

#include <QStringList>

namespace velmo {

// How the C library's allocator serves the engine. Each of the engine's
// operations allocates and frees tensors of tens to hundreds of MiB. By default
// glibc maps a block that large afresh from the kernel and unmaps it when freed,
// so every operation waits for the kernel to hand over and zero pages again:
// separating a 5-second clip, the kernel took 33 s of the 86 s of CPU time.
// Served from the heap and kept there, freed blocks are reused by the next
// operation: the same separation ran 1.2x faster on one thread and 1.3x on two
// (engine_allocator_speedup of bench/engine_threads_speedup), for a peak up to
// a fifth higher. Nothing is changed when the user set GLIBC_TUNABLES (even to
// nothing), or where the C library is not glibc.

// The environment entries a child engine starts with ("NAME=value").
QStringList engineMemoryEnvironment();

// The same settings for this process, for the in-process engine, and one arena
// for all its threads: the engine runs on a thread of its own, and glibc gives
// a thread's own arena back to the system whenever it is empty, whatever the
// settings say (in-process, the faults fell from 6.7 to 0.6 million with it).
// Made first thing in main(), before any thread starts: a thread that has
// allocated already keeps its arena. From then on they hold for the whole process.
void keepEngineMemory();

// Gives the heap's free memory back to the system once the engine is done, as
// the kept blocks would otherwise stay with the process between batches.
void releaseEngineMemory();

} // namespace velmo
