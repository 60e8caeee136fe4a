#include "console/separaterun.h"

#include "console/separatereport.h"
#include "core/output/unfinishedoutputs.h"
#include "core/run/batchsession.h"
#include "core/startup/terminationsignals.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace velmo {

int runSeparate(const SeparateRun& run)
{
    // What a killed run left is removed first, as the window does at its start.
    UnfinishedOutputs::sweepAbandoned(unfinishedOutputsFolder(run.errorLogPath));

    std::unique_ptr<SeparateReport> report;
    if (run.json || !::isatty(STDOUT_FILENO))
        report = std::make_unique<JsonReport>(stdout, stderr);
    else
        report = std::make_unique<TerminalReport>(stdout, stderr);
    report->ended = [](const BatchOutcome& outcome) {
        QCoreApplication::exit(outcome.cancelled ? 128 + 2 : outcome.failed > 0 ? kExitSomeFailed : kExitAllSeparated);
    };

    QObject postTarget;
    BatchSession session(run.engineFactory, run.findFfmpeg, &postTarget, report.get(), run.errorLogPath, {},
                         report.get());
    QList<BatchFile> files;
    for (const QString& path : run.files)
        files.append({path, std::make_shared<FileRow>()});

    // A signal ends the event loop with 128 + its number, as it ends the window's.
    quitEventLoopOnTerminationSignals();
    session.start(files, run.params);
    const int code = QCoreApplication::exec();
    if (code > 128) {
        report->interrupted();
        // Cancel: the engine stops at once and the worker removes what the song
        // had written; an engine that cannot stop in time is not waited for, and
        // what it left goes now or at the next start.
        session.endBeforeExit();
        // The batch's last posts (the file cancelled, the batch's end) still reach the report.
        QCoreApplication::sendPostedEvents(&postTarget);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}

} // namespace velmo
