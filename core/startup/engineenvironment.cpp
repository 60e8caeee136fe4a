#include "core/startup/engineenvironment.h"

#include "core/run/enginethreads.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace velmo {

QStringList engineEnvironmentFromStart()
{
    QStringList entries;
    for (const QString& entry : engineThreadEnvironment()) {
        if (entry.startsWith(QStringLiteral("OMP_WAIT_POLICY=")))
            entries << entry;
    }
    return entries;
}

void restartWithEngineEnvironment(char** argv)
{
#ifdef Q_OS_LINUX
    const QStringList missing = engineEnvironmentFromStart();
    if (missing.isEmpty())
        return;
    putEnvironmentEntries(missing);
    // The entries are now set, so the restarted program goes straight on.
    execv("/proc/self/exe", argv);
#else
    Q_UNUSED(argv);
#endif
}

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
