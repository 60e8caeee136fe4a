#pragma once

// A DemucsApp as velmo makes it for one kind of engine, driven batch by batch the
// way the window is: the benchmarks that time whole batches and cancels share it.

#include "window/demucsapp.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace velmo::bench {

enum class EngineChoice { Native, NativeBf16, InProcessPython, ChildPython };

// A DemucsApp in `dir` (its settings file, error log and output folder `dir/out`)
// whose settings file names the engine: the packaged build's configuration for the
// native and in-process engines, the development run's for the child engine (the
// `demucs` program on the search path). Batches of all four stems at "Normal (1x)".
class Batches {
public:
    Batches(const QString& dir, EngineChoice kind);

    DemucsApp& app() { return *m_app; }
    QString outputBase() const;

    // Starts a batch of `clip` alone; false when it did not start.
    bool start(const QString& clip);
    // Seconds from Start to the batch's end.
    double run(const QString& clip);
    // Sleeps between the batch's posts: a polling loop would take a core from the engine.
    void waitForIdle();

private:
    QWidget m_root;
    std::unique_ptr<DemucsApp> m_app;
};

// No batch runs and Start can be pressed again.
bool batchIdle(DemucsApp& app);

// Sleeps `seconds` or until the batch ends; whether it still runs.
bool stillRunsAfter(DemucsApp& app, double seconds);

// Presses Cancel and answers the seconds until the status line says "Cancelled";
// none when the batch ended without it (the press came after its last file) or
// nothing happened within `timeoutMs`.
std::optional<double> secondsToCancelled(DemucsApp& app, int timeoutMs = 600000);

} // namespace velmo::bench
