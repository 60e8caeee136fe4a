// DemucsApp's batch: Start and Cancel hand the batch to core/run/ (BatchSession),
// which runs it to its end and posts back here, to the status line and the file
// list. The design's other batch operations are thin delegations to the session.

#include "window/demucsapp.h"

#include "core/run/batchrunner.h"
#include "core/run/progressmath.h"
#include "core/startup/ffmpeglocator.h"

#include <QDir>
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

DemucsApp::~DemucsApp() = default;

void DemucsApp::makeBatchSession()
{
    m_batchView = std::make_unique<AppBatchView>(*this);
    const RunConfig config = m_seams.config;
    m_session = std::make_unique<BatchSession>(
        m_seams.engineFactory, [config] { return _find_ffmpeg(config); }, m_postTarget.get(), m_batchView.get(),
        config.errorLogPath(), m_seams.clock, m_batchEvents.get());
}

void DemucsApp::_start()
{
    Q_ASSERT(QThread::currentThread() == m_postTarget->thread());
    if (run_state().running)
        return;
    if (m_fileList.files().isEmpty())
        return;
    const BatchParams params = m_selection.batchParams();
    if (params.selected_stems.isEmpty())
        return;
    // The batch works from a snapshot: rows added meanwhile wait for the next batch.
    const QList<BatchFile> snapshot = m_fileList.batchFiles();

    if (m_widgets.btn_start)
        m_widgets.btn_start->setEnabled(false);
    if (m_widgets.btn_cancel)
        m_widgets.btn_cancel->setEnabled(true);
    m_session->start(snapshot, params);
}

void DemucsApp::_cancel()
{
    // The batch's stop: the engine's stop callbacks run here and return at once, so
    // the UI thread never waits for the engine.
    m_session->cancel();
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
    // The batch over the list as it is now, on the calling thread, in the chosen
    // format and rate; Start runs the same on the session's worker.
    BatchParams params = m_selection.batchParams();
    params.selected_stems = selected_stems;
    params.shifts = shifts;
    params.output_dir = output_dir;
    m_session->run(m_fileList.batchFiles(), params);
}

void DemucsApp::_run_demucs_subprocess(const EngineJob& job)
{
    m_session->separate(job);
}

void DemucsApp::_run_demucs_api(const EngineJob& job)
{
    m_session->separate(job);
}

void DemucsApp::_update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct)
{
    m_session->runner().updateProgress(file_idx, total_files, pass_idx, total_passes, pass_pct);
}

} // namespace velmo
