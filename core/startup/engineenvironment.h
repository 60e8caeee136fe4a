#pragma once

#include "core/startup/runconfig.h"

#include <QStringList>

namespace velmo {

// Start-up's preparation of the engine's environment, made before any thread
// starts. In the packaged build the engine takes its model cache from the shipped
// "torch_cache" folder of the resource directory: TORCH_HOME is set to it,
// replacing any value, whenever the folder exists. Otherwise the environment is
// left as it is. The engine sees it in both modes: a child engine inherits it,
// and the in-process engine's interpreter starts later than this.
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

// The very first step of start-up, before anything else runs: when the
// environment lacks engineEnvironmentFromStart(), the program starts itself again
// (same process, same arguments) with those entries added. Returns when nothing
// was missing, or when the restart is not possible (the engine then runs with
// OpenMP's own wait policy). Linux only; elsewhere it returns at once.
void restartWithEngineEnvironment(char** argv);

// The run configuration of the executable in `executableDir`, with the engine's
// environment prepared for it: the first two steps of start-up.
RunConfig startUpRunConfig(const QString& executableDir);

} // namespace velmo
