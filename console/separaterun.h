#pragma once

#include "console/separateoptions.h"
#include "core/run/batchrunner.h"
#include "core/run/engine.h"

#include <QString>

#include <functional>

namespace velmo {

// What `velmo separate` runs with, settled by its caller from the options and
// the saved settings.
struct SeparateRun {
    QStringList files;
    BatchParams params;
    bool json = false;
    EngineFactory engineFactory;
    std::function<QString()> findFfmpeg;
    QString errorLogPath;
};

// Exit codes, as shells and schedulers read them.
enum SeparateExit : int {
    kExitAllSeparated = 0,
    kExitSomeFailed = 1,
    kExitBadUsage = 2,
};

// Runs the batch headless in the application object's event loop, reporting to
// standard output and error, and answers the exit code: 0 when every file was
// separated, 1 when any failed, 128 + the signal's number after SIGINT or
// SIGTERM, which cancel the file in hand and leave nothing of it. Needs a
// QCoreApplication.
int runSeparate(const SeparateRun& run);

} // namespace velmo
