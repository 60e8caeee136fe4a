// DemucsApp's batch: Start and Cancel hand the batch to core/run/ (BatchSession),
// which runs it to its end and posts back here, to the status line and the file
// list. Each file's engine call, progress and finalisation are the session's.

#include "window/demucsapp.h"

#include "core/run/batchrunner.h"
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

} // namespace velmo
