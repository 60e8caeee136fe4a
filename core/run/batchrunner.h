#pragma once

#include "core/run/batchevents.h"
#include "core/run/batchfile.h"
#include "core/run/batchparams.h"
#include "core/run/batchview.h"
#include "core/run/engine.h"
#include "core/run/songfinalisation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace velmo {

struct RunState;
class UnfinishedOutputs;

// The body of the batch worker: runs a snapshot of the file list one file after
// another, each from its engine through its finalisation to its outcome, and
// posts everything it shows to the UI thread, in order. It owns no widget;
// `view` is only ever called through posts that run on `postTarget`'s thread.
class BatchRunner {
public:
    // `clock` gives steady seconds (steadyClockSeconds when empty); `events`, when
    // given, hears of the batch's start, progress and end, posted like the view's calls;
    // `unfinished`, when given, records each song while it is written and removes what
    // a failed or cancelled one left.
    BatchRunner(RunState& state, QObject* postTarget, BatchView* view, QString errorLogPath,
                std::function<double()> clock = {}, BatchEvents* events = nullptr,
                UnfinishedOutputs* unfinished = nullptr);

    // The whole batch, on the calling thread (the worker): the engine's beginBatch
    // first, its endBatch before the batch counts as over.
    void _run_demucs(const QList<BatchFile>& files, const BatchParams& params, Engine& engine,
                     SongFinalisation& finalisation);
    // Separates one file with `engine` into its engine folder, its reports going to
    // this batch and the batch's Cancel stopping it (the job's stop token is the run
    // state's). The worker's thread.
    void separate(const EngineJob& job, Engine& engine);

    // A progress report for file `file_idx` (from 1) of the running batch; the worker's thread.
    void _update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct);
    // The engine fetches model weights before it separates the file in hand: the status
    // line says so with the fetch's own percentage, and neither the file's percentage
    // nor the time remaining counts it. The worker's thread.
    void updateDownload(int model_idx, int model_count, int pct);
    // The engine prepares model `model_idx` of `model_count` for its first use,
    // before it separates the file in hand: shown and counted like a fetch.
    void updatePreparation(int model_idx, int model_count);

    // Cancel was pressed and the engine has not stopped yet: "Cancelling...".
    // Any thread, while the engine call runs; it lands before the batch's
    // "Cancelled" as long as the caller posts before the call ends.
    void showCancelling();

private:
    void post(std::function<void(BatchView&)> call);
    void postEvent(std::function<void(BatchEvents&)> call);
    // False when Cancel came while the engine ran and the file is left as it is.
    bool runOne(const BatchFile& file, int i, int n, const BatchParams& params, Engine& engine,
                SongFinalisation& finalisation);
    FileRowRef rowOf(int file_idx) const;
    // Ends a fetch in progress, if any; true when there was one.
    bool endFetch();
    // Ends a fetch in progress that separation does not follow.
    void closeFetch();

    RunState& m_state;
    QObject* m_postTarget;
    BatchView* m_view;
    QString m_errorLogPath;
    std::function<double()> m_clock;
    BatchEvents* m_events;
    UnfinishedOutputs* m_unfinished;
    QList<BatchFile> m_files;
    BatchOutcome m_outcome;
    int m_finished = 0; // files done, failed or skipped so far
    // Model fetches: when the one in progress began, and how long the finished ones took
    // (the time remaining is figured from separation time alone).
    std::optional<double> m_fetchStarted;
    double m_fetchSeconds = 0.0;
    QString m_progressText; // the batch's last progress text, shown again after a fetch
};

// Seconds of a steady clock: for what is measured, never shown as a date.
double steadyClockSeconds();

} // namespace velmo
