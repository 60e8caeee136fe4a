#pragma once

#include "core/common/failure.h"
#include "core/run/engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace velmo {

// What an engine throws from separate() when it finds it cannot run here (its
// models will not prepare or compile): it has left nothing of the file, so
// another engine can separate the file from its start.
class EngineUnavailable : public Failure {
public:
    using Failure::Failure;
    explicit EngineUnavailable(const Failure& why) : Failure(why) {}
};

// An engine with another behind it: the batch runs on `primary` until that throws
// EngineUnavailable, then the file and the rest of the batch go to the engine
// `fallback` makes (made once, kept). The next batch asks the primary again: what
// it lacked may be there by then. `fellBack` hears of each switch, with its file.
// The fallback gets the same job, stop token included, so a Cancel that came
// before it began reaches it all the same.
//
// Threads as Engine's.
class FallbackEngine final : public Engine {
public:
    using FellBack = std::function<void(const QString& filepath, const Failure& why)>;

    FallbackEngine(std::unique_ptr<Engine> primary, EngineFactory fallback, FellBack fellBack = {});

    void beginBatch() override;
    void separate(const EngineJob& job, const EngineReports& reports) override;
    void endBatch() override;
    void endBeforeExit() override;

    Engine& primary() { return *m_primary; }
    const Engine& primary() const { return *m_primary; }
    // Whether the current batch runs on the fallback. Worker thread.
    bool fellBackThisBatch() const { return m_useFallback; }

private:
    void separateWithFallback(const EngineJob& job, const EngineReports& reports);

    std::unique_ptr<Engine> m_primary;
    EngineFactory m_makeFallback;
    FellBack m_fellBack;

    // Worker thread only.
    bool m_useFallback = false;
    bool m_fallbackBatchBegun = false;

    // Guards the fallback's pointer against endBeforeExit() from another thread.
    mutable std::mutex m_mutex;
    std::unique_ptr<Engine> m_fallback;
};

} // namespace velmo
