#pragma once

#include "core/run/engine.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmo {

class ChildProcess;

// How long a child engine asked to end (SIGTERM) at exit gets before it is killed.
inline constexpr std::chrono::milliseconds ENGINE_EXIT_GRACE{2000};

// The engine as a child process: the launcher followed by the engine argument
// list, started with the engine's thread count and allocator settings in its
// environment. Lines of its merged output become progress reports as they
// arrive. The job's stop terminates the child through the one handle, which a
// lock guards; that lock is never held while waiting for the child.
class ChildProcessEngine final : public Engine {
public:
    ChildProcessEngine(QStringList launcher, std::function<std::optional<QString>()> device,
                       std::chrono::milliseconds exitGrace = ENGINE_EXIT_GRACE);
    ~ChildProcessEngine() override;

    void separate(const EngineJob& job, const EngineReports& reports) override { _run_demucs_subprocess(job, reports); }
    // The engine's command line for one file, run to its end as a child process.
    void _run_demucs_subprocess(const EngineJob& job, const EngineReports& reports);
    // After the job's stop (which asked the child to end): gives the child the
    // grace, then kills it; returns once it is gone, or after a further bounded
    // wait should even SIGKILL take its time. With no child it returns at once; it
    // never waits for the batch worker.
    void endBeforeExit() override;

    // The running child, null when none runs. Any thread; whoever holds it must
    // not signal it (see ChildProcess::reap).
    std::shared_ptr<ChildProcess> runningChild() const;

private:
    // The one handle to the running child; the worker clears it before reaping
    // the child, so a signal sent through it never reaches a reused process id.
    void setCurrent(std::shared_ptr<ChildProcess> child);
    // SIGTERM to the running child, if any, through the handle. Any thread.
    void terminateCurrent();

    QStringList m_launcher;
    std::function<std::optional<QString>()> m_device;
    std::chrono::milliseconds m_exitGrace;
    mutable std::mutex m_mutex;
    std::shared_ptr<ChildProcess> m_current; // guarded by m_mutex
};

// "demucs" on the search path, else Python's "-m demucs.separate".
QStringList defaultEngineLauncher();

// The child-process engine with `launcher` (defaultEngineLauncher() when empty)
// and the device choice of _best_demucs_device.
EngineFactory childEngineFactory(QStringList launcher = {});

} // namespace velmo
