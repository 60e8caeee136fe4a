#pragma once

#include "core/common/complement.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace velmo {

// One engine run: what every engine receives for one file of a batch.
struct EngineJob {
    QString filepath;
    int shifts = 2;
    QString output_dir; // trimmed; empty means the source file's folder
    // Where the engine writes the song's stems, <output base>/htdemucs_ft/<song>
    // (_get_demucs_dir): the batch works it out once, for the engine and the
    // finalisation alike. Empty when the caller left it to the engine.
    QString engine_folder;
    bool use_two_stems = false;
    QStringList selected_stems;
    // The model to separate with, and what the complement of the selection holds: with
    // Minus, only the selected stems are needed of an engine that can give them alone
    // (the finalisation makes the complement from the decoded mix).
    ModelDescription model = defaultModel();
    Complement complement = Complement::Sum;
    int file_idx = 1;
    int total_files = 1;
    // The batch's Cancel. Requested before the call, the call throws CancelledByUser
    // at once; during it, the call stops at once (an engine registers a
    // std::stop_callback for what it must interrupt) and throws CancelledByUser.
    // Each batch has a token of its own, so a Cancel never reaches the next batch.
    std::stop_token stop;
};

// Called on the thread that runs the engine, once per progress report.
using ProgressReport = std::function<void(int pass_idx, int total_passes, int pass_pct)>;
// Called on the thread that runs the engine while it fetches missing model weights,
// before it separates: the how-manieth checkpoint of how many, and how much of it is in.
using DownloadReport = std::function<void(int model_idx, int model_count, int pct)>;
// Called on the thread that runs the engine while it prepares a model for its first
// use (the how-manieth of how many); separation follows.
using PreparationReport = std::function<void(int model_idx, int model_count)>;

// Where one engine call reports; any of them may be empty.
struct EngineReports {
    ProgressReport progress;
    DownloadReport download;
    PreparationReport preparation;
    // Cancel was pressed and the call has not stopped a moment later (a native
    // operation that cannot be interrupted is running). Any thread; may only post.
    std::function<void()> stillStopping;
};

// An engine that separates files into their engine folders. It owns its whole
// life: how it runs and how it reports; Cancel reaches it through the job's stop
// token (EngineJob::stop).
//
// Threads: beginBatch, separate and endBatch run on the batch worker, one batch
// at a time; endBeforeExit on any thread, at any time. A stop callback runs on
// the thread that requests the stop (the UI thread), or on the worker as it is
// registered when the stop came first; either way it returns at once.
class Engine {
public:
    virtual ~Engine() = default;

    // Before the first file of a batch.
    virtual void beginBatch() {}
    // Separates one file into its engine folder. Returns when the engine has
    // finished, throws CancelledByUser when the job's stop abandoned the file and
    // Failure for anything else.
    virtual void separate(const EngineJob& job, const EngineReports& reports) = 0;
    // After the last file of a batch, a cancelled or failed one included: lets go
    // of what the engine kept for the batch (models, memory).
    virtual void endBatch() {}

    // The process is about to end, and the batch's stop has been requested: what
    // the engine runs outside this process is gone when this returns (killed after
    // a short grace at most, rather than only asked to end). Never waits for the
    // batch worker.
    virtual void endBeforeExit() {}
};

// Makes the engine of a batch session; called once, on the thread that starts
// the first batch.
using EngineFactory = std::function<std::unique_ptr<Engine>()>;

} // namespace velmo
