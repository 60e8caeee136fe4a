#pragma once

#include "core/output/unfinishedoutputs.h"
#include "core/run/batchevents.h"
#include "core/run/batchfile.h"
#include "core/run/batchrunner.h"
#include "core/run/batchview.h"
#include "core/run/engine.h"
#include "core/run/runstate.h"
#include "core/run/songfinalisation.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace velmo {

// Everything a front end's batches need, without a widget: the run state, the
// batch worker, the batch runner, the engine and the songs' finalisation. A
// front end hands start() the batch and hears of it through its view and events.
// The engine is made by the factory (required: the front end's maker chose it)
// when the first batch starts and serves every batch after it.
//
// Lives in the UI thread; start, cancel and endBeforeExit are called there.
class BatchSession {
public:
    // `findFfmpeg` names the ffmpeg that mixes the rest stems.
    BatchSession(EngineFactory engineFactory, std::function<QString()> findFfmpeg, QObject* postTarget, BatchView* view,
                 QString errorLogPath, std::function<double()> clock = {}, BatchEvents* events = nullptr);
    // Cancels a batch in progress and waits for the worker: the process goes on
    // after this, so the worker must not outlive what it uses.
    ~BatchSession();

    BatchSession(const BatchSession&) = delete;
    BatchSession& operator=(const BatchSession&) = delete;

    // Starts a batch of `files` on a new worker, which runs it to its end. False,
    // and nothing happens, while a batch runs.
    bool start(const QList<BatchFile>& files, const BatchParams& params);
    // Stops the batch at once: the engine's call in progress is stopped, nothing
    // further starts; the next batch is not touched. The UI thread, like start().
    void cancel();
    // The process is about to end: the batch starts nothing more, anything the
    // engine runs outside this process is gone, and what the song in hand has
    // written so far is removed. Waits for the worker a short, bounded while only,
    // so that it can end the song as a Cancel does; an in-process engine that does
    // not stop in time cannot hold up the exit.
    void endBeforeExit();

    // The worker's body: runs the batch over `files` on the calling thread.
    void run(const QList<BatchFile>& files, const BatchParams& params);
    // Separates one file with the engine, reporting to the batch. The worker's thread.
    void separate(const EngineJob& job);

    RunState& state() { return m_state; }
    BatchRunner& runner() { return m_runner; }
    // The engine, once the first batch has made it.
    Engine* engine() const { return m_engine.get(); }

private:
    EngineFactory m_factory;
    RunState m_state;
    UnfinishedOutputs m_unfinished;
    BatchRunner m_runner;
    std::unique_ptr<Engine> m_engine;
    OutputFinalisation m_finalisation;
    std::thread m_worker;
};

} // namespace velmo
