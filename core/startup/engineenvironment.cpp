#include "core/startup/engineenvironment.h"

#include <QDir>
#include <QFileInfo>

namespace velmo {

void prepareEngineEnvironment(const RunConfig& config)
{
    if (!config.bundled)
        return;
    const QFileInfo cache(QDir(config.resourceDir).filePath(QStringLiteral("torch_cache")));
    if (cache.isDir())
        qputenv("TORCH_HOME", QFile::encodeName(cache.absoluteFilePath()));
}

bool engineOnTestWeights()
{
    return !qEnvironmentVariableIsEmpty("VELMO_TEST_WEIGHTS");
}

RunConfig startUpRunConfig(const QString& executableDir)
{
    const RunConfig config = RunConfig::detect(executableDir);
    prepareEngineEnvironment(config);
    return config;
}

} // namespace velmo
