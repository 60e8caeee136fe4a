#include "app/startup.h"

#include "core/run/childengine.h"
#include "core/startup/displayscaling.h"
#include "core/startup/engineenvironment.h"
#include "core/startup/processimage.h"
#include "inprocess/inprocessengine.h"
#include "window/appearance.h"

#include <QFileInfo>

namespace velmo {

StartUp startUpBeforeApplication(const RunConfig& config, char** argv)
{
    restartWithEngineEnvironment(config, currentExecutable(), argv);
    prepareEngineEnvironment(config);
    // On Windows the process declares itself DPI-aware and the toolkit scales by
    // the screen's DPI; both must happen before the application object exists.
    const std::optional<double> dpiFactor = declareDpiAwareness(nativeDisplayApi());
    applyToolkitScaling(dpiFactor);
    return {config, dpiFactor};
}

StartUp startUpBeforeApplication(char** argv)
{
    return startUpBeforeApplication(RunConfig::detect(QFileInfo(currentExecutable()).absolutePath()), argv);
}

EngineFactory chooseEngine(const RunConfig& config, const QStringList& launcher)
{
    if (config.bundled)
        return inProcessEngineFactory();
    return childEngineFactory(launcher);
}

StartUp startUpForEveryEngine(char** argv)
{
    RunConfig packaged = RunConfig::detect(QFileInfo(currentExecutable()).absolutePath());
    packaged.bundled = true;
    return startUpBeforeApplication(packaged, argv);
}

AppSeams applicationSeams(const StartUp& startUp)
{
    AppSeams seams;
    seams.config = startUp.config;
    seams.engineFactory = chooseEngine(startUp.config);
    seams.dpiFactor = startUp.dpiFactor.value_or(1.0);
    seams.testWeights = engineOnTestWeights();
    return seams;
}

} // namespace velmo
