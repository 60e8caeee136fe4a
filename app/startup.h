#pragma once

#include "core/run/engine.h"
#include "core/settings/startsettings.h"
#include "core/startup/runconfig.h"
#include "native/nativeengine.h"
#include "window/appseams.h"

#include <optional>

namespace velmo {

// What start-up settles before the application object exists, in this order:
// the run configuration, the settings file (read here once, for the window and
// the engine's choice), the restart with OpenMP's wait policy where the Python
// engine runs in this process (the packaged build with "engine" = "python"), the engine's environment, and (on Windows)
// the process's DPI awareness and the toolkit's scaling. Before any thread starts.
struct StartUp {
    RunConfig config;
    StartSettings settings;
    std::optional<double> dpiFactor;
};
StartUp startUpBeforeApplication(const RunConfig& config, char** argv);
// The same for a run that has read its settings and chosen its engine itself (the
// command line's --engine).
StartUp startUpBeforeApplication(const RunConfig& config, const StartSettings& settings, char** argv,
                                 bool pythonEngine);
// The same for the executable that runs: its own run configuration.
StartUp startUpBeforeApplication(char** argv);

// Which engine the settings read at start-up ask for: "engine" = "native" (the
// default) or "python", and "precision" = "f32" (the default) or "bf16" (the
// native engine on a CPU with native bf16; ignored elsewhere). See StartSettings.
EngineKind configuredEngine(const StartSettings& settings);
bool configuredBf16(const StartSettings& settings);

// The engine of a run configuration, as its settings choose it: the native
// engine (nativeEngineFactory) unless they ask for the Python one.
EngineFactory chooseEngine(const RunConfig& config, const StartSettings& settings, const QStringList& launcher = {});
// The Python engine of a run configuration: in this process in the packaged build,
// a child process started by `launcher` (defaultEngineLauncher() when empty) in a
// development run.
EngineFactory pythonEngineFactory(const RunConfig& config, const QStringList& launcher = {});
// The native engine inside a FallbackEngine, with the Python engine of the run
// configuration behind it; a fallback is written to the configuration's error log. Its intra-op
// threads are engineThreads() (one per logical CPU unless VELMO_ENGINE_THREADS
// says otherwise), one inference at a time.
// `bf16` asks for its networks in bfloat16 (configuredBf16, or the command line's --precision).
EngineFactory nativeEngineFactory(const RunConfig& config, const QStringList& launcher = {}, bool bf16 = false);
// The same with a setup of the caller's, made by nativeEngineSetup and then changed.
EngineFactory nativeEngineFactory(const RunConfig& config, NativeEngine::Setup setup, const QStringList& launcher = {});
// The native engine's setup for a run configuration: the export on the engine's Python,
// the threads, Velmo's ffmpeg, VELMO_SHIFT_SEED, and its notes into the error log.
NativeEngine::Setup nativeEngineSetup(const RunConfig& config, bool bf16);

// A benchmark or probe that runs engines of both kinds in one process starts as
// the packaged build does: its in-process engine then runs exactly as in velmo,
// and a child engine gets its whole environment when it starts anyway.
StartUp startUpForEveryEngine(char** argv);

// The window's seams as start-up leaves them: the run configuration, the settings
// read at start-up, its engine, the player (the playback layer's) with the file
// manager for a song's folder, the DPI factor, and whether the engine runs on
// test weights.
AppSeams applicationSeams(const StartUp& startUp);

} // namespace velmo
