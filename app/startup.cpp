#include "app/startup.h"

#include "core/common/failure.h"
#include "core/run/childengine.h"
#include "core/run/enginethreads.h"
#include "core/run/errorlog.h"
#include "core/run/fallbackengine.h"
#include "core/startup/displayscaling.h"
#include "core/startup/engineenvironment.h"
#include "core/startup/ffmpeglocator.h"
#include "core/startup/processimage.h"
#include "desktop/folderopener.h"
#include "inprocess/embeddedpython.h"
#include "inprocess/inprocessengine.h"
#include "native/nativeengine.h"
#include "playback/playbackfactory.h"
#include "window/appearance.h"

#include <QDir>
#include <QFileInfo>

#include <ctime>

namespace velmo {

namespace {

// `pythonInProcess`: the Python engine may run in this process, so OpenMP's wait
// policy must be in place before it loads (only the packaged build runs it there).
StartUp startUp(const RunConfig& config, const StartSettings& settings, char** argv, bool pythonInProcess)
{
    if (pythonInProcess)
        restartWithEngineEnvironment(config, currentExecutable(), argv);
    prepareEngineEnvironment(config);
    // On Windows the process declares itself DPI-aware and the toolkit scales by
    // the screen's DPI; both must happen before the application object exists.
    const std::optional<double> dpiFactor = declareDpiAwareness(nativeDisplayApi());
    applyToolkitScaling(dpiFactor);
    return {config, settings, dpiFactor};
}

// The export script beside the packaged build's resources, else the source tree's.
QString exportScript(const RunConfig& config)
{
    const QString shipped = QDir(config.resourceDir).filePath(QStringLiteral("export_network.py"));
    if (config.bundled && QFileInfo::exists(shipped))
        return shipped;
    return ModelPreparation::defaultScript();
}

} // namespace

StartUp startUpBeforeApplication(const RunConfig& config, char** argv)
{
    const StartSettings settings = readStartSettings(config.settingsPath());
    return startUp(config, settings, argv, configuredEngine(settings) == EngineKind::Python);
}

StartUp startUpBeforeApplication(const RunConfig& config, const StartSettings& settings, char** argv, bool pythonEngine)
{
    return startUp(config, settings, argv, pythonEngine);
}

StartUp startUpBeforeApplication(char** argv)
{
    return startUpBeforeApplication(RunConfig::detect(QFileInfo(currentExecutable()).absolutePath()), argv);
}

EngineKind configuredEngine(const StartSettings& settings)
{
    return settings.engine;
}

bool configuredBf16(const StartSettings& settings)
{
    return settings.bf16;
}

EngineFactory chooseEngine(const RunConfig& config, const StartSettings& settings, const QStringList& launcher)
{
    if (configuredEngine(settings) == EngineKind::Python)
        return pythonEngineFactory(config, launcher);
    return nativeEngineFactory(config, launcher, configuredBf16(settings));
}

EngineFactory pythonEngineFactory(const RunConfig& config, const QStringList& launcher)
{
    if (config.bundled)
        return inProcessEngineFactory();
    return childEngineFactory(launcher);
}

NativeEngine::Setup nativeEngineSetup(const RunConfig& config, bool bf16)
{
    NativeEngine::Setup setup;
    // Exported on the Python the Python engine runs on, with its packages.
    setup.preparation.python = QString::fromLocal8Bit(embeddedPythonExecutable());
    setup.preparation.site = QString::fromLocal8Bit(embeddedEngineSite());
    setup.preparation.script = exportScript(config);
    setup.threads = engineThreads().value_or(0);
    setup.streams = engineStreams();
    // The ffmpeg Velmo mixes with (the packaged build's own), and its ffprobe.
    setup.separator.ffmpeg = _find_ffmpeg(config);
    setup.separator.ffprobe = ffprobeBeside(setup.separator.ffmpeg);
    // Reproducible runs: the same shift offsets for every file, so the same bytes.
    bool seeded = false;
    const qulonglong seed = qEnvironmentVariable("VELMO_SHIFT_SEED").toULongLong(&seeded);
    if (seeded)
        setup.separator.shiftSeed = seed;
    // Asked for; the engine uses it where the processor has native bf16 and it proves itself.
    if (bf16)
        setup.precision = OpenVinoNetwork::Precision::Bf16;
    const QString logPath = config.errorLogPath();
    setup.note = [logPath](const QString& filepath, const QString& text) {
        appendErrorRecord(logPath, QStringLiteral("While processing: ") + filepath + u'\n' + text, {},
                          std::time(nullptr));
    };
    return setup;
}

EngineFactory nativeEngineFactory(const RunConfig& config, const QStringList& launcher, bool useBf16)
{
    return nativeEngineFactory(config, nativeEngineSetup(config, useBf16), launcher);
}

EngineFactory nativeEngineFactory(const RunConfig& config, NativeEngine::Setup setup, const QStringList& launcher)
{
    return [config, launcher, setup]() -> std::unique_ptr<Engine> {
        const QString logPath = config.errorLogPath();
        auto fellBack = [logPath](const QString& filepath, const Failure& why) {
            appendErrorRecord(
                logPath,
                QStringLiteral("The native engine cannot run; the Python engine separates this batch.\n") +
                    diagnosticText(why, filepath),
                why.engineOutput(), std::time(nullptr));
        };
        return std::make_unique<FallbackEngine>(std::make_unique<NativeEngine>(setup),
                                                pythonEngineFactory(config, launcher), std::move(fellBack));
    };
}

StartUp startUpForEveryEngine(char** argv)
{
    RunConfig packaged = RunConfig::detect(QFileInfo(currentExecutable()).absolutePath());
    packaged.bundled = true;
    return startUp(packaged, readStartSettings(packaged.settingsPath()), argv, true);
}

AppSeams applicationSeams(const StartUp& startUp)
{
    AppSeams seams;
    seams.config = startUp.config;
    seams.settings = startUp.settings;
    seams.engineFactory = chooseEngine(startUp.config, startUp.settings);
    // The player plays through the playback layer; a song's folder opens in the file manager.
    seams.player = songPlaybackFactory();
    seams.openFolder = [](const QString& folder) { openFolderInFileManager(folder); };
    seams.dpiFactor = startUp.dpiFactor.value_or(1.0);
    seams.testWeights = engineOnTestWeights();
    return seams;
}

} // namespace velmo
