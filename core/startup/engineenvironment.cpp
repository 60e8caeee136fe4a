#include "core/startup/engineenvironment.h"

#include "core/run/enginememory.h"
#include "core/run/enginethreads.h"
#include "core/run/errorlog.h"
#include "core/startup/processimage.h"

#include <QDir>
#include <QFileInfo>

#include <ctime>

namespace velmo {

namespace {

// Names the entries that a restart added, so that the restarted program takes
// them out again; set only between the restart and that.
constexpr char RESTART_MARKER[] = "VELMO_RESTART_ADDED";

bool readOnlyAtLoad(const QString& entry)
{
    return entry.startsWith(QStringLiteral("OMP_WAIT_POLICY="));
}

QString nameOf(const QString& entry)
{
    return entry.left(entry.indexOf(u'='));
}

} // namespace

QStringList engineEnvironmentFromStart()
{
    QStringList entries;
    for (const QString& entry : engineThreadEnvironment()) {
        if (readOnlyAtLoad(entry))
            entries << entry;
    }
    return entries;
}

void restartWithEngineEnvironment(const RunConfig& config, const QString& executable, char** argv)
{
    if (!config.bundled)
        return;
    if (qEnvironmentVariableIsSet(RESTART_MARKER)) {
        for (const QString& name : qEnvironmentVariable(RESTART_MARKER).split(u',', Qt::SkipEmptyParts))
            qunsetenv(name.toLocal8Bit().constData());
        qunsetenv(RESTART_MARKER);
        return;
    }
    const QStringList missing = engineEnvironmentFromStart();
    if (missing.isEmpty())
        return;
    QStringList names;
    for (const QString& entry : missing)
        names << nameOf(entry);
    putEnvironmentEntries(missing);
    qputenv(RESTART_MARKER, names.join(u',').toLocal8Bit());
    const QString failure = replaceProcessImage(executable, argv);
    // Still here: the restart did not happen. Go on as we are, with nothing added.
    for (const QString& name : names)
        qunsetenv(name.toLocal8Bit().constData());
    qunsetenv(RESTART_MARKER);
    // Nothing goes to a console: the error log is where Velmo records what went wrong.
    appendErrorRecord(config.errorLogPath(),
                      QStringLiteral("Velmo could not start again with OpenMP's passive wait policy (%1: %2); it "
                                     "goes on without it.")
                          .arg(executable, failure),
                      QString(), std::time(nullptr));
}

void prepareEngineEnvironment(const RunConfig& config)
{
    if (!config.bundled)
        return;
    const QFileInfo cache(QDir(config.resourceDir).filePath(QStringLiteral("torch_cache")));
    if (cache.isDir())
        qputenv("TORCH_HOME", QFile::encodeName(cache.absoluteFilePath()));
    QStringList threads;
    for (const QString& entry : engineThreadEnvironment()) {
        if (!readOnlyAtLoad(entry))
            threads << entry;
    }
    putEnvironmentEntries(threads);
    keepEngineMemory();
}

bool engineOnTestWeights()
{
    return !qEnvironmentVariableIsEmpty("VELMO_TEST_WEIGHTS");
}

} // namespace velmo
