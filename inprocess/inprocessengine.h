#pragma once

#include "core/run/engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class EngineInterrupter;
class ModelKeeper;

// The Demucs engine inside this process, through the engine's own entry
// `demucs.separate.main(argument list)` on the embedded interpreter. Progress
// comes from the engine's progress counters: for the duration of each call a
// ProgressHook stands in for the engine's counter type, turns every advance into
// an estimated file percentage (0 to 99), and raises the engine's cancel at the
// first advance after the job's stop. Interruptible, the stop also stops the
// engine between two of its operations (see EngineInterrupter).
//
// Within a batch the engine's bag of models, once loaded, is kept for the next
// files, and endBatch drops it (see ModelKeeper).
//
// Runs on the batch worker, one file at a time; the worker holds the GIL only
// while the engine runs, and no other thread of the application ever waits for it.
class InProcessEngine final : public Engine {
public:
    enum class Interruption { AtNextAdvance, BetweenOperations };

    explicit InProcessEngine(std::function<std::optional<QString>()> device,
                             Interruption interruption = Interruption::BetweenOperations);
    ~InProcessEngine() override;

    InProcessEngine(const InProcessEngine&) = delete;
    InProcessEngine& operator=(const InProcessEngine&) = delete;

    // Throws CancelledByUser after the job's stop; Failure with the engine's exception
    // type and message when it fails; and, when the engine asks to exit,
    // "demucs failed (code N)" as the child-process mode would report it. A
    // failure carries the engine's last output of the call, with the exception's
    // traceback at its end.
    void separate(const EngineJob& job, const EngineReports& reports) override { _run_demucs_api(job, reports); }
    // The engine's entry called in this process's Python for one file.
    void _run_demucs_api(const EngineJob& job, const EngineReports& reports);
    // Drops the kept bag and gives the heap's free memory back.
    void endBatch() override;

private:
    std::function<std::optional<QString>()> m_device;
    // Where the call in progress says it is still stopping; set by the worker
    // before the call and read by the interrupter only while the call runs.
    std::function<void()> m_stillStopping;
    std::unique_ptr<EngineInterrupter> m_interrupter;
    std::shared_ptr<ModelKeeper> m_models;
};

// The in-process engine, interruptible, with the device choice of _best_demucs_device.
EngineFactory inProcessEngineFactory();

} // namespace velmo
