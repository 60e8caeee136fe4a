#include "core/run/batchrunner.h"

#include "core/common/failure.h"
#include "core/output/songlock.h"
#include "core/output/unfinishedoutputs.h"
#include "core/run/errorlog.h"
#include "core/run/modeldownload.h"
#include "core/run/progressmath.h"
#include "core/run/runstate.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <ctime>

namespace velmo {

double steadyClockSeconds()
{
    // Steady: a clock step (NTP, a suspend that the wall clock catches up on)
    // must not make the elapsed time or the estimate jump.
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The record of the song in hand: what it leaves is removed unless it finishes.
class SongRecord {
public:
    SongRecord(UnfinishedOutputs* record, const QString& engineSongDir, const QString& finalDir) : m_record(record)
    {
        if (m_record)
            m_record->begin(engineSongDir, finalDir);
    }
    ~SongRecord()
    {
        if (m_record && !m_finished)
            m_record->sweep();
    }
    SongRecord(const SongRecord&) = delete;
    SongRecord& operator=(const SongRecord&) = delete;

    void enterFinalising(bool converting)
    {
        if (m_record)
            m_record->enterFinalising(converting);
    }
    void finish()
    {
        if (m_record)
            m_record->finish();
        m_finished = true;
    }

private:
    UnfinishedOutputs* m_record;
    bool m_finished = false;
};

} // namespace

BatchRunner::BatchRunner(RunState& state, QObject* postTarget, BatchView* view, QString errorLogPath,
                         std::function<double()> clock, BatchEvents* events, UnfinishedOutputs* unfinished)
    : m_state(state), m_postTarget(postTarget), m_view(view), m_errorLogPath(std::move(errorLogPath)),
      m_clock(clock ? std::move(clock) : std::function<double()>(steadyClockSeconds)), m_events(events),
      m_unfinished(unfinished)
{
}

void BatchRunner::post(std::function<void(BatchView&)> call)
{
    // Queued calls from one thread to one receiver run in the order they were posted.
    BatchView* view = m_view;
    QMetaObject::invokeMethod(
        m_postTarget, [view, call = std::move(call)] { call(*view); }, Qt::QueuedConnection);
}

void BatchRunner::postEvent(std::function<void(BatchEvents&)> call)
{
    if (!m_events)
        return;
    BatchEvents* events = m_events;
    QMetaObject::invokeMethod(
        m_postTarget, [events, call = std::move(call)] { call(*events); }, Qt::QueuedConnection);
}

FileRowRef BatchRunner::rowOf(int file_idx) const
{
    if (file_idx < 1 || file_idx > m_files.size())
        return {};
    return m_files.at(file_idx - 1).row;
}

void BatchRunner::_run_demucs(const QList<BatchFile>& files, const BatchParams& params, Engine& engine,
                              SongFinalisation& finalisation)
{
    engine.beginBatch();
    m_files = files;
    m_state._start_time = m_clock();
    const int n = static_cast<int>(m_files.size());
    m_outcome = {};
    m_finished = 0;
    QStringList paths;
    for (const BatchFile& file : m_files)
        paths << file.path;
    postEvent([paths](BatchEvents& e) { e.batchStarted(paths); });

    post([](BatchView& v) { v.setProgressValue(0.0); });
    m_progressText = QStringLiteral("0%");
    post([](BatchView& v) { v.setProgress(QStringLiteral("0%")); });

    for (int i = 1; i <= n; ++i) {
        if (m_state.cancel_requested())
            break;
        const BatchFile& file = m_files.at(i - 1);
        // The user removed this row before its turn: the file is no longer wanted.
        if (file.row && file.row->removed) {
            ++m_finished;
            continue;
        }
        closeFetch();
        const QString status = QStringLiteral("[%1/%2]").arg(i).arg(n);
        post([status](BatchView& v) { v.setStatus(status); });
        post([row = file.row](BatchView& v) { v.markFile(row, QStringLiteral("0%")); });
        postEvent([i, path = file.path](BatchEvents& e) { e.fileStarted(i, path); });

        auto fail = [&](const Failure& failure) {
            closeFetch();
            post([row = file.row](BatchView& v) { v.markFile(row, QStringLiteral("x")); });
            ++m_outcome.failed;
            ++m_finished;
            post([message = failure.message()](BatchView& v) { v.setStatus(QStringLiteral("Error: ") + message); });
            postEvent([i, kind = failure.kind(), message = failure.message()](BatchEvents& e) {
                e.fileFailed(i, kind, message);
            });
            appendErrorRecord(m_errorLogPath, diagnosticText(failure, file.path), failure.engineOutput(),
                              std::time(nullptr));
        };
        try {
            if (!runOne(file, i, n, params, engine, finalisation))
                break;
        } catch (const CancelledByUser&) {
            closeFetch();
            post([row = file.row](BatchView& v) { v.markFile(row, QStringLiteral("-")); });
            break;
        } catch (const Failure& failure) {
            fail(failure);
        } catch (const std::exception& e) {
            fail(Failure(QStringLiteral("InternalError"), QString::fromLocal8Bit(e.what())));
        } catch (...) {
            fail(Failure(QStringLiteral("InternalError"), QStringLiteral("unknown failure")));
        }
    }

    // Read once: the status line and the outcome must tell the same end.
    const bool cancelled = m_state.cancel_requested();
    if (!cancelled) {
        const QString completed = QStringLiteral("completed in ") + _format_eta(m_clock() - m_state._start_time);
        post([](BatchView& v) { v.setProgressValue(1.0); });
        post([completed](BatchView& v) { v.setProgress(completed); });
        post([](BatchView& v) { v.setStatus(QStringLiteral("Done!")); });
    } else {
        post([](BatchView& v) { v.setStatus(QStringLiteral("Cancelled")); });
    }

    m_outcome.cancelled = cancelled;
    engine.endBatch();
    m_state.running = false;
    post([](BatchView& v) { v.resetButtons(); });
    postEvent([outcome = m_outcome](BatchEvents& e) { e.batchEnded(outcome); });
}

bool BatchRunner::runOne(const BatchFile& file, int i, int n, const BatchParams& params, Engine& engine,
                         SongFinalisation& finalisation)
{
    // Worked out once: the engine's folder, the final folder and files, the format and rate.
    const SongOutput song = finalisation.plan(file.path, params);
    EngineJob job;
    job.filepath = file.path;
    job.shifts = params.shifts;
    job.output_dir = params.output_dir;
    job.use_two_stems = params.selected_stems.size() == 1;
    job.selected_stems = params.selected_stems;
    job.model = params.model;
    job.complement = params.complement;
    job.file_idx = i;
    job.total_files = n;
    job.engine_folder = song.engineFolder;
    // Another run separating the same song finishes first; this one then replaces its stems.
    const SongLock songLock(file.path, [this] { return m_state.cancel_requested(); });
    if (m_state.cancel_requested())
        throw CancelledByUser();
    // A failure or Cancel from here until finish() removes what the engine wrote.
    SongRecord record(m_unfinished, song.engineFolder, song.finalFolder);
    separate(job, engine);
    closeFetch();

    // Cancelled after the engine returned: the row keeps its last percentage, and
    // the engine's whole stems stay where it put them, when they are the song's
    // files; stems that were still to be converted are no result, and go.
    if (m_state.cancel_requested()) {
        if (!song.convertsStems())
            record.finish();
        return false;
    }
    const QString status = QStringLiteral("[%1/%2] Finalizing...").arg(i).arg(n);
    post([status](BatchView& v) { v.setStatus(status); });
    _update_progress(i, n, 0, 1, 99);
    // Before anything is placed: a refused song's stems go as a failed separation's do.
    finalisation.refuseInvalidStems(song.engineFolder);
    record.enterFinalising(song.convertsStems());

    finalisation.finalise(song, m_state.stop.get_token());
    record.finish();

    ++m_outcome.done;
    ++m_finished;
    m_outcome.lastFinalDir = song.finalFolder;
    _update_progress(i, n, 0, 1, 100);
    post([row = file.row](BatchView& v) { v.markFile(row, QStringLiteral("ok")); });
    QStringList outputs;
    for (const QString& name : song.finalFiles())
        if (QFileInfo::exists(QDir(song.finalFolder).filePath(name)))
            outputs << QDir(song.finalFolder).filePath(name);
    postEvent([i, finalDir = song.finalFolder, outputs](BatchEvents& e) { e.fileDone(i, finalDir, outputs); });
    return true;
}

void BatchRunner::separate(const EngineJob& job, Engine& engine)
{
    EngineReports reports;
    reports.progress = [this, &job](int pass_idx, int total_passes, int pass_pct) {
        _update_progress(job.file_idx, job.total_files, pass_idx, total_passes, pass_pct);
    };
    reports.download = [this](int model_idx, int model_count, int pct) { updateDownload(model_idx, model_count, pct); };
    reports.preparation = [this](int model_idx, int model_count) { updatePreparation(model_idx, model_count); };
    reports.stillStopping = [this] { showCancelling(); };
    EngineJob call = job;
    call.stop = m_state.stop.get_token();
    engine.separate(call, reports);
}

void BatchRunner::showCancelling()
{
    post([](BatchView& v) { v.setStatus(QStringLiteral("Cancelling...")); });
}

void BatchRunner::_update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct)
{
    const bool fetchEnded = endFetch();
    const ProgressFigures f = progressFigures(file_idx, total_files, pass_idx, total_passes, pass_pct,
                                              m_clock() - m_state._start_time - m_fetchSeconds);
    post([bar = f.bar](BatchView& v) { v.setProgressValue(bar); });
    if (fetchEnded) {
        // Separation begins once the model is in: the status line goes back to the
        // file, in one step, so it never shows the file with the fetch's percentage.
        const QString status = QStringLiteral("[%1/%2]").arg(file_idx).arg(total_files);
        post([status, text = f.progressText](BatchView& v) {
            v.setStatus(status);
            v.setProgress(text);
        });
    } else {
        post([text = f.progressText](BatchView& v) { v.setProgress(text); });
    }
    post([row = rowOf(file_idx), text = f.rowText](BatchView& v) { v.markFile(row, text); });
    if (f.etaText)
        post([text = *f.etaText](BatchView& v) { v.setProgress(text); });
    // One post for both: this runs on every engine report.
    postEvent([file_idx, filesLeft = total_files - m_finished, fraction = f.file_pct / 100.0, bar = f.bar,
               timeLeft = f.timeLeft](BatchEvents& e) {
        e.batchProgress(bar, filesLeft);
        e.fileProgress(file_idx, fraction, bar, timeLeft);
    });
    m_progressText = f.etaText.value_or(f.progressText);
}

void BatchRunner::updateDownload(int model_idx, int model_count, int pct)
{
    if (!m_fetchStarted)
        m_fetchStarted = m_clock();
    const QString status = downloadStatusText(model_idx, model_count);
    const QString progress = QString::number(pct) + u'%';
    post([status, progress](BatchView& v) {
        v.setStatus(status);
        v.setProgress(progress);
    });
}

void BatchRunner::updatePreparation(int model_idx, int model_count)
{
    // Like a fetch: before separation, shown on the status line, not counted in
    // the file's percentage or the time remaining.
    if (!m_fetchStarted)
        m_fetchStarted = m_clock();
    const QString status = QStringLiteral("Preparing model %1/%2").arg(model_idx).arg(model_count);
    post([status](BatchView& v) {
        v.setStatus(status);
        v.setProgress(QString());
    });
}

void BatchRunner::closeFetch()
{
    // A fetch that ends without separation (it failed, or was cancelled) leaves the
    // line with the batch's progress, not the fetch's percentage.
    if (endFetch())
        post([text = m_progressText](BatchView& v) { v.setProgress(text); });
}

bool BatchRunner::endFetch()
{
    if (!m_fetchStarted)
        return false;
    m_fetchSeconds += m_clock() - *m_fetchStarted;
    m_fetchStarted.reset();
    return true;
}

} // namespace velmo
