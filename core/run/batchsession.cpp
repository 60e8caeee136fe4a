#include "core/run/batchsession.h"

#include "core/run/workerpriority.h"

#include <QThread>

#include <chrono>

namespace velmo {

BatchSession::BatchSession(EngineFactory engineFactory, std::function<QString()> findFfmpeg, QObject* postTarget,
                           BatchView* view, QString errorLogPath, std::function<double()> clock, BatchEvents* events)
    : m_factory(std::move(engineFactory)), m_unfinished(unfinishedOutputsFolder(errorLogPath)),
      m_runner(m_state, postTarget, view, std::move(errorLogPath), std::move(clock), events, &m_unfinished),
      m_finalisation(std::move(findFfmpeg))
{
    Q_ASSERT(m_factory);
}

BatchSession::~BatchSession()
{
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool BatchSession::start(const QList<BatchFile>& files, const BatchParams& params)
{
    if (m_state.running)
        return false;
    m_state.running = true;
    // The previous worker has finished its last step (running was false); collect it.
    if (m_worker.joinable())
        m_worker.join();
    // A new batch, a new Cancel: one pressed before or between batches stays with its
    // own. Replaced only once no worker can be reading the old one.
    m_state.stop = std::stop_source();
    if (!m_engine)
        m_engine = m_factory();
    m_worker = std::thread([this, files, params] {
        // The engine yields to the window and to the player's sound.
        yieldToInteractiveThreads();
        run(files, params);
    });
    return true;
}

void BatchSession::cancel()
{
    // The worker sees it before every file; the engine's stop callbacks run here,
    // at once, and stop the call in progress.
    m_state.stop.request_stop();
}

void BatchSession::endBeforeExit()
{
    // A Cancel first, then the harder stage: what runs outside this process is
    // killed rather than only asked to end.
    m_state.stop.request_stop();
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

void BatchSession::run(const QList<BatchFile>& files, const BatchParams& params)
{
    if (!m_engine) // run directly, not through start()
        m_engine = m_factory();
    m_runner._run_demucs(files, params, *m_engine, m_finalisation);
}

void BatchSession::separate(const EngineJob& job)
{
    if (!m_engine)
        m_engine = m_factory();
    m_runner.separate(job, *m_engine);
}

} // namespace velmo
