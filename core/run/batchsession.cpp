#include "core/run/batchsession.h"

#include "core/run/childengine.h"

#include <QThread>

#include <chrono>

namespace velmo {

BatchSession::BatchSession(EngineFactory engineFactory, QObject* postTarget, BatchView* view, QString errorLogPath,
                           std::function<double()> clock, BatchEvents* events)
    : m_factory(engineFactory ? std::move(engineFactory) : childEngineFactory()),
      m_unfinished(unfinishedOutputsFolder(errorLogPath)),
      m_runner(m_state, postTarget, view, std::move(errorLogPath), std::move(clock), events, &m_unfinished)
{
}

BatchSession::~BatchSession()
{
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool BatchSession::start(std::function<void()> body)
{
    if (m_state.running)
        return false;
    m_state.cancel_requested = false;
    m_state.running = true;
    // The previous worker has finished its last step (running was false); collect it.
    if (m_worker.joinable())
        m_worker.join();
    if (!m_engine)
        m_engine = m_factory();
    m_worker = std::thread([this, body = std::move(body)] {
        m_engine->beginBatch();
        body();
    });
    return true;
}

void BatchSession::cancel()
{
    // The flag first: the worker looks at it before every file, after the
    // engine's beginBatch has cleared the engine's own.
    m_state.cancel_requested = true;
    if (m_engine)
        m_engine->cancel();
}

void BatchSession::endBeforeExit()
{
    m_state.cancel_requested = true;
    if (m_engine)
        m_engine->endBeforeExit();
    // Every engine stops within a fraction of a second of a cancel, and the worker
    // then removes what the song left; a mix in progress is not waited for.
    using namespace std::chrono;
    const auto giveUpAt = steady_clock::now() + seconds(3);
    while (m_state.running && steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(milliseconds(10));
    m_unfinished.sweepBeforeExit(!m_state.running);
}

void BatchSession::run(const QList<BatchFile>& files, const BatchParams& params, BatchOperations ops)
{
    ops.endBatch = [this, next = std::move(ops.endBatch)] {
        m_engine->endBatch();
        if (next)
            next();
    };
    m_runner.run(files, params, ops);
}

void BatchSession::separate(const EngineJob& job)
{
    EngineReports reports;
    reports.progress = [this, &job](int pass_idx, int total_passes, int pass_pct) {
        m_runner.updateProgress(job.file_idx, job.total_files, pass_idx, total_passes, pass_pct);
    };
    reports.download = [this](int model_idx, int model_count, int pct) {
        m_runner.updateDownload(model_idx, model_count, pct);
    };
    reports.preparation = [this](int model_idx, int model_count) {
        m_runner.updatePreparation(model_idx, model_count);
    };
    reports.stillStopping = [this] { m_runner.showCancelling(); };
    m_engine->separate(job, reports);
}

} // namespace velmo
