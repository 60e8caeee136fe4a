#pragma once

namespace velmo {

// Asks the scheduler to run the calling thread (the sound output's) ahead of
// ordinary threads: round-robin real-time at a low priority where the system lets
// this process have it (root, CAP_SYS_NICE or a real-time limit, as audio groups
// get). Returns whether it was granted; without it the thread stays as it was,
// and the batch, whose threads run niced (core/run/workerpriority.h), still
// yields to it.
bool raiseAudioThreadPriority();

} // namespace velmo
