#include "core/run/childengine.h"

#include "core/common/failure.h"
#include "core/process/childprocess.h"
#include "core/process/linesplitter.h"
#include "core/process/outputtail.h"
#include "core/run/devicechoice.h"
#include "core/run/engineargs.h"
#include "core/run/enginefailure.h"
#include "core/run/enginememory.h"
#include "core/run/enginethreads.h"
#include "core/run/modeldownload.h"
#include "core/run/progressmath.h"

#include <QStandardPaths>
#include <QStringDecoder>

#include <stop_token>
#include <thread>

namespace velmo {

namespace {

// What a killed process may still take before the kernel has torn it down.
constexpr std::chrono::milliseconds KILL_WAIT{2000};

bool waitUntilExited(const ChildProcess& child, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (child.hasExited())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

ChildProcessEngine::ChildProcessEngine(QStringList launcher, std::function<std::optional<QString>()> device,
                                       std::chrono::milliseconds exitGrace)
    : m_launcher(std::move(launcher)), m_device(std::move(device)), m_exitGrace(exitGrace)
{
}

ChildProcessEngine::~ChildProcessEngine() = default;

void ChildProcessEngine::setCurrent(std::shared_ptr<ChildProcess> child)
{
    std::shared_ptr<ChildProcess> released;
    const std::lock_guard lock(m_mutex);
    released.swap(m_current);
    m_current = std::move(child);
}

std::shared_ptr<ChildProcess> ChildProcessEngine::runningChild() const
{
    const std::lock_guard lock(m_mutex);
    return m_current;
}

void ChildProcessEngine::terminateCurrent()
{
    const std::lock_guard lock(m_mutex);
    if (m_current)
        m_current->terminate();
}

void ChildProcessEngine::endBeforeExit()
{
    std::shared_ptr<ChildProcess> child;
    {
        const std::lock_guard lock(m_mutex);
        child = m_current;
        if (child)
            child->terminate();
    }
    if (!child || waitUntilExited(*child, m_exitGrace))
        return;
    {
        // Still the handle's child: the worker has not reaped it, so its process id is still ours.
        const std::lock_guard lock(m_mutex);
        if (m_current == child)
            child->kill();
    }
    waitUntilExited(*child, KILL_WAIT);
}

void ChildProcessEngine::_run_demucs_subprocess(const EngineJob& job, const EngineReports& reports)
{
    if (job.stop.stop_requested())
        throw CancelledByUser();
    QStringList arguments = m_launcher.mid(1);
    arguments += engineArguments(job, m_device ? m_device() : std::nullopt);
    const std::shared_ptr<ChildProcess> child =
        ChildProcess::start(m_launcher.value(0), arguments, engineThreadEnvironment() + engineMemoryEnvironment());
    setCurrent(child);
    // Registered once the handle holds the child: a stop requested before this runs
    // the callback here, at once, so no Cancel falls between the start and the handle.
    // It goes when separate() returns, after the handle was emptied.
    const std::stop_callback terminateOnStop(job.stop, [this] { terminateCurrent(); });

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
            if (job.stop.stop_requested()) {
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
                if (fetched && reports.download)
                    reports.download(fetched->model_idx, job.model.checkpointCount(), fetched->pct);
                continue;
            }
            if (const auto r = passes.feed(line); r && reports.progress)
                reports.progress(r->pass_idx, r->total_passes, r->pass_pct);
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
        setCurrent(nullptr);
        child->reap();
        throw;
    }

    child->waitForExit();
    // Only once Cancel can no longer reach it through the handle is the child
    // reaped and its process id given back.
    setCurrent(nullptr);
    const int code = child->reap();

    if (job.stop.stop_requested())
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

EngineFactory childEngineFactory(QStringList launcher)
{
    return [launcher = std::move(launcher)] {
        return std::make_unique<ChildProcessEngine>(launcher.isEmpty() ? defaultEngineLauncher() : launcher,
                                                    _best_demucs_device);
    };
}

} // namespace velmo
