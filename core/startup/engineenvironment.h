#pragma once

#include "core/startup/runconfig.h"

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

// The run configuration of the executable in `executableDir`, with the engine's
// environment prepared for it: the first two steps of start-up.
RunConfig startUpRunConfig(const QString& executableDir);

} // namespace velmo
