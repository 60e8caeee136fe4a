#include "core/run/childengine.h"

#include "core/common/failure.h"
#include "core/run/childprocess.h"
#include "core/run/engineargs.h"
#include "core/run/enginefailure.h"
#include "core/run/enginememory.h"
#include "core/run/enginethreads.h"
#include "core/run/linesplitter.h"
#include "core/run/modeldownload.h"
#include "core/run/outputtail.h"
#include "core/run/progressmath.h"
#include "core/run/runstate.h"

#include <QStandardPaths>
#include <QStringDecoder>

namespace velmo {

ChildProcessEngine::ChildProcessEngine(RunState& state, QStringList launcher,
                                       std::function<std::optional<QString>()> device)
    : m_state(state), m_launcher(std::move(launcher)), m_device(std::move(device))
{
}

void ChildProcessEngine::separate(const EngineJob& job, const ProgressReport& report)
{
    QStringList arguments = m_launcher.mid(1);
    arguments += engineArguments(job, m_device ? m_device() : std::nullopt);
    const std::shared_ptr<ChildProcess> child =
        ChildProcess::start(m_launcher.value(0), arguments, engineThreadEnvironment() + engineMemoryEnvironment());
    m_state.setCurrentProc(child);

    PassCounter passes(job.shifts);
    ModelDownloadWatch download;
    LineSplitter splitter;
    OutputTail tail;
    // Stateful: a multi-byte character may be split across two reads of the pipe.
    QStringDecoder decoder(QStringDecoder::System);
    std::optional<Failure> readFailure;

    // Returns false when reading must stop.
    auto handle = [&](const QStringList& lines) {
        for (const QString& raw : lines) {
            if (m_state.cancel_requested) {
                child->terminate();
                return false;
            }
            QStringView line(raw);
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            if (line.isEmpty())
                continue;
            std::optional<ModelDownloadWatch::Report> fetched;
            if (download.feed(line, fetched)) {
                if (fetched)
                    reportDownload(fetched->model_idx, MODEL_CHECKPOINT_COUNT, fetched->pct);
                continue;
            }
            if (const auto r = passes.feed(line))
                report(r->pass_idx, r->total_passes, r->pass_pct);
        }
        return true;
    };

    try {
        for (;;) {
            const QByteArray chunk = child->read();
            if (chunk.isEmpty()) {
                handle(splitter.finish());
                break;
            }
            const QString text = decoder.decode(chunk);
            if (decoder.hasError())
                throw Failure(QStringLiteral("UnicodeDecodeError"),
                              QStringLiteral("the engine's output is not valid text in the system's encoding"));
            tail.feed(text);
            if (!handle(splitter.feed(text)))
                break;
        }
    } catch (const Failure& failure) {
        child->terminate();
        readFailure = failure;
    } catch (...) {
        // A progress report that throws must not leave the child running unobserved.
        child->terminate();
        child->waitForExit();
        m_state.clearCurrentProc();
        child->reap();
        throw;
    }

    child->waitForExit();
    // Only once Cancel can no longer reach it through the handle is the child
    // reaped and its process id given back.
    m_state.clearCurrentProc();
    const int code = child->reap();

    if (m_state.cancel_requested)
        throw CancelledByUser();
    if (readFailure)
        throw *readFailure;
    if (code != 0 && download.fetching())
        throw Failure(QStringLiteral("ModelDownloadError"),
                      modelFetchFailureMessage(download.failureReason(), download.lastPercent()), {}, tail.text());
    if (code != 0)
        throw Failure(QStringLiteral("EngineError"), engineFailedMessage(code), {}, tail.text());
}

QStringList defaultEngineLauncher()
{
    const QString demucs = QStringLiteral("demucs");
    const QString onPath = QStandardPaths::findExecutable(demucs);
    if (!onPath.isEmpty())
        return {onPath};
    return {QStringLiteral("python3"), QStringLiteral("-m"), QStringLiteral("demucs.separate")};
}

} // namespace velmo
