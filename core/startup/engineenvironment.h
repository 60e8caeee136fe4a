#pragma once

#include "core/startup/runconfig.h"

#include <QString>
#include <QStringList>

namespace velmo {

// Start-up's preparation of the engine's environment, made once, before the
// application object and before any thread starts (glibc's getenv is not safe
// against a concurrent setenv, and the engine's libraries read these when they
// load):
// - in the packaged build the engine takes its model cache from the shipped
//   "torch_cache" folder of the resource directory: TORCH_HOME is set to it,
//   replacing any value, whenever the folder exists;
// - where the engine runs in this process (the packaged build), its thread
//   count (engineThreadEnvironment, less what only matters when a library loads)
//   and the allocator settings for its tensors (keepEngineMemory).
// A development run's child engine gets its settings when it is started instead.
void prepareEngineEnvironment(const RunConfig& config);

// Whether whoever started the program says that the engine's model cache holds
// random test weights (VELMO_TEST_WEIGHTS set and not empty; scripts/run sets it
// when it falls back to the test cache).
bool engineOnTestWeights();

// The entries of the engine's thread settings (engineThreadEnvironment) that a
// library reads only when it is loaded, and in this process that is at start,
// before main(): OpenMP's wait policy (OpenMP comes with Qt, whose hashing
// library depends on it). Empty when the environment has them already.
QStringList engineEnvironmentFromStart();

// The very first step of start-up where the engine runs in this process: when
// the environment lacks engineEnvironmentFromStart(), the program starts itself
// again (same process, same arguments, same name) from `executable` with those
// entries added. After that restart the entries are taken out of the
// environment again (OpenMP has read them by then), so that no other program
// started from here (ffmpeg, the browser) inherits them. Returns when nothing was
// missing, after the restart, or when the restart failed: that is said on
// standard error and the engine runs with OpenMP's own wait policy.
void restartWithEngineEnvironment(const RunConfig& config, const QString& executable, char** argv);

} // namespace velmo
