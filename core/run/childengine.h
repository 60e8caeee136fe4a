#pragma once

#include "core/run/engine.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace velmo {

struct RunState;

// The engine as a child process: the launcher followed by the engine argument
// list, started with the engine's thread count in its environment
// (engineThreadEnvironment). Lines of its merged output become progress reports
// as they arrive; Cancel terminates it through RunState::current_proc.
class ChildProcessEngine final : public Engine {
public:
    ChildProcessEngine(RunState& state, QStringList launcher, std::function<std::optional<QString>()> device);

    void separate(const EngineJob& job, const ProgressReport& report) override;

private:
    RunState& m_state;
    QStringList m_launcher;
    std::function<std::optional<QString>()> m_device;
};

// "demucs" on the search path, else Python's "-m demucs.separate".
QStringList defaultEngineLauncher();

} // namespace velmo
