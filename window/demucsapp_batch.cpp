// DemucsApp's batch: Start, Cancel, the worker body, the two engines and the
// status line. The logic lives in core/run/; this file wires it to the window.

#include "window/demucsapp.h"

#include "core/run/batchrunner.h"
#include "core/run/childengine.h"
#include "core/run/devicechoice.h"
#include "core/run/progressmath.h"
#include "inprocess/inprocessengine.h"

#include <QDir>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QThread>

namespace velmo {

namespace {

// Lands the worker's posts on DemucsApp, in the UI thread.
class AppBatchView final : public BatchView {
public:
    explicit AppBatchView(DemucsApp& app) : m_app(app) {}

    void setStatus(const QString& msg) override { m_app._set_status(msg); }
    void setProgress(const QString& msg) override { m_app._set_progress(msg); }
    void setProgressValue(double fraction) override { m_app.progress_total_var() = fraction; }
    void markFile(const FileRowRef& row, const QString& mark) override
    {
        // A row the user removed meanwhile gets no marks; one that moved gets its own.
        const int position = m_app.rowPosition(row);
        if (position >= 0)
            m_app._mark_file(position, mark);
    }
    void resetButtons() override { m_app._reset_buttons(); }

private:
    DemucsApp& m_app;
};

} // namespace

DemucsApp::~DemucsApp()
{
    _cancel();
    if (m_worker.joinable())
        m_worker.join();
}

void DemucsApp::_start()
{
    Q_ASSERT(QThread::currentThread() == m_postTarget->thread());
    if (m_runState.running)
        return;
    if (m_files.isEmpty())
        return;
    const QStringList stems = selectedStems();
    if (stems.isEmpty())
        return;

    BatchParams params;
    params.selected_stems = stems;
    params.shifts = shiftsForPreset(m_qualityVar.value());
    if (params.shifts == 0)
        params.shifts = shiftsForPreset(DEFAULT_QUALITY);
    params.output_dir = m_outputVar.value().trimmed();

    // The batch works from a snapshot: rows added meanwhile wait for the next batch.
    QList<BatchFile> snapshot;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        snapshot.append({m_files.at(i), m_fileIds.value(i)});

    m_runState.cancel_requested = false;
    m_runState.clearCurrentProc();
    m_runState.running = true;
    if (m_widgets.btn_start)
        m_widgets.btn_start->setEnabled(false);
    if (m_widgets.btn_cancel)
        m_widgets.btn_cancel->setEnabled(true);

    // The previous worker has finished its last step (running was false); collect it.
    if (m_worker.joinable())
        m_worker.join();
    if (_is_bundled() && !m_interrupter) {
        // Called on the interrupter's thread only while an engine call of the
        // running batch is in progress, so m_runner is this batch's.
        m_interrupter = std::make_unique<EngineInterrupter>(m_runState, [this] { m_runner->showCancelling(); });
    }
    if (!m_batchView)
        m_batchView = std::make_unique<AppBatchView>(*this);
    m_runner = std::make_unique<BatchRunner>(
        m_runState, m_postTarget.get(), m_batchView.get(),
        QDir(m_seams.config.errorLogDir()).filePath(QStringLiteral("qz_velmo_error.log")), m_seams.wallClock);
    m_batchFiles = snapshot;
    m_worker = std::thread([this, params] { _run_demucs(params.selected_stems, params.shifts, params.output_dir); });
}

BatchOperations DemucsApp::batchOperations()
{
    BatchOperations ops;
    ops.runEngine = [this](const EngineJob& job) {
        if (_is_bundled())
            _run_demucs_api(job);
        else
            _run_demucs_subprocess(job);
    };
    ops.getDemucsDir = [this](const QString& f, const QString& o) { return _get_demucs_dir(f, o); };
    ops.moveToFinal = [this](const QString& d, const QString& f, const QString& o) { return _move_to_final(d, f, o); };
    ops.renameTwoStems = [this](const QString& d, const QString& s) { _rename_two_stems(d, s); };
    ops.mergeRest = [this](const QString& d, const QStringList& s) { _merge_rest(d, s); };
    ops.endBatch = [this] { m_inProcess.reset(); };
    return ops;
}

DownloadReport DemucsApp::modelDownloadReport()
{
    return [this](int model_idx, int model_count, int pct) {
        if (m_runner)
            m_runner->updateDownload(model_idx, model_count, pct);
    };
}

void DemucsApp::_cancel()
{
    m_runState.cancel_requested = true;
    m_runState.terminateCurrentProc();
    // The in-process engine is stopped on the interrupter's own thread: the UI
    // thread never waits for Python.
    if (m_interrupter)
        m_interrupter->requestInterrupt();
}

void DemucsApp::_reset_buttons()
{
    if (m_widgets.btn_start)
        m_widgets.btn_start->setEnabled(true);
    if (m_widgets.btn_cancel)
        m_widgets.btn_cancel->setEnabled(false);
}

void DemucsApp::_run_demucs(const QStringList& selected_stems, int shifts, const QString& output_dir)
{
    // Runs on the batch worker: m_batchFiles was fixed by _start and is the worker's until the batch ends.
    m_runner->run(m_batchFiles, {selected_stems, shifts, output_dir}, batchOperations());
}

void DemucsApp::_run_demucs_subprocess(const EngineJob& job)
{
    const QStringList launcher = m_seams.engineLauncher.isEmpty() ? defaultEngineLauncher() : m_seams.engineLauncher;
    ChildProcessEngine engine(m_runState, launcher, _best_demucs_device);
    engine.onModelDownload(modelDownloadReport());
    engine.separate(job, [this, &job](int pass_idx, int total_passes, int pass_pct) {
        _update_progress(job.file_idx, job.total_files, pass_idx, total_passes, pass_pct);
    });
}

// The packaged build's engine, inside this process. Runs on the batch worker;
// the engine object lasts for the batch (BatchOperations::endBatch drops it), so
// that it keeps the bag of models from one file to the next.
void DemucsApp::_run_demucs_api(const EngineJob& job)
{
    if (!m_inProcess) {
        m_inProcess =
            std::make_unique<InProcessEngine>(m_runState.cancel_requested, _best_demucs_device, m_interrupter.get());
        m_inProcess->onModelDownload(modelDownloadReport());
    }
    m_inProcess->separate(job, [this, &job](int pass_idx, int total_passes, int pass_pct) {
        _update_progress(job.file_idx, job.total_files, pass_idx, total_passes, pass_pct);
    });
}

void DemucsApp::_set_status(const QString& msg)
{
    m_statusText = msg;
    _update_progress_label();
}

void DemucsApp::_set_progress(const QString& msg)
{
    m_progressText = msg;
    _update_progress_label();
}

void DemucsApp::_update_progress_label()
{
    QStringList parts;
    if (!m_statusText.isEmpty())
        parts << m_statusText;
    if (!m_progressText.isEmpty())
        parts << m_progressText;
    if (m_widgets.progress_frame_label)
        m_widgets.progress_frame_label->setText(parts.join(QStringLiteral("  ")));
}

void DemucsApp::_update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct)
{
    if (m_runner)
        m_runner->updateProgress(file_idx, total_files, pass_idx, total_passes, pass_pct);
}

} // namespace velmo
