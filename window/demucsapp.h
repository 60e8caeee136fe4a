#pragma once

// The application object: owns the window and assembles its parts, each with one
// job: the file list (FileListController), the selections and their saved
// settings (SelectionModel), the status line and progress bar (StatusLine), and
// the batch session. Lives in the UI thread; only the run state (see RunState)
// is shared with the batch worker. The logic that needs no widget lives in core/
// (the batch in BatchSession); DemucsApp's operations delegate to the part that
// owns their job.

#include "core/common/constants.h"
#include "core/player/finishedsongs.h"
#include "core/run/batcheventsfanout.h"
#include "core/run/batchfile.h"
#include "core/run/batchrunner.h"
#include "core/run/batchsession.h"
#include "core/run/batchview.h"
#include "core/run/engine.h"
#include "core/run/runstate.h"
#include "window/appseams.h"
#include "window/appwidgets.h"
#include "window/filelistcontroller.h"
#include "window/playerlauncher.h"
#include "window/selectionmodel.h"
#include "window/statusline.h"

#include <QImage>
#include <QList>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <thread>

class QFrame;
class QObject;
class QVBoxLayout;
class QWidget;

namespace velmo {

class DemucsApp final {
public:
    explicit DemucsApp(QWidget* root, AppSeams seams = {});
    ~DemucsApp();

    DemucsApp(const DemucsApp&) = delete;
    DemucsApp& operator=(const DemucsApp&) = delete;

    // start-up
    void _cleanup_stale_demucs_dirs();
    bool _is_bundled() const;

    // settings: read once at start-up (seams().settings), saved by the selections
    QString _settings_path() const { return m_seams.config.settingsPath(); }
    void _save_settings() { m_selection.save(_settings_path()); }
    void _load_settings() { m_selection.applySaved(m_seams.settings->selections); }
    bool _check_updates_enabled() const { return m_seams.settings->checkUpdates; }

    // window
    QFrame* _section(QWidget* parent, QVBoxLayout* into, const QString& title);
    void _build_ui();

    // file list
    void _auto_hide_tree_scrollbar() { m_fileList.autoHideScrollbar(); }
    void _on_drop(const QStringList& paths) { m_fileList.addDropped(paths); }
    void _open_files() { m_fileList.openFiles(); }
    void _remove_selected_files() { m_fileList.removeSelected(); }
    void _clear_files() { m_fileList.clear(); }
    void _mark_file(int index, const QString& status) { m_fileList.mark(index, status); }

    // selectors
    void _choose_output() { m_selection.chooseOutput(); }
    void _toggle_stem(const QString& stem) { m_selection.toggleStem(stem); }
    void _update_stem_buttons() { m_selection.updateStemButtons(); }
    void _select_quality(const QString& label) { m_selection.selectQuality(label); }
    // By an OutputFormat's value, and an OutputRate's; an unknown value changes nothing.
    void _select_format(const QString& value) { m_selection.selectFormat(value); }
    void _select_rate(const QString& value) { m_selection.selectRate(value); }
    void _update_output_hint() { m_selection.updateOutputHint(); }
    void _update_stem_hint() { m_selection.updateStemHint(); }

    // batch
    void _start();
    void _cancel();
    void _reset_buttons();
    void _run_demucs(const QStringList& selected_stems, int shifts, const QString& output_dir);
    void _run_demucs_subprocess(const EngineJob& job);
    void _run_demucs_api(const EngineJob& job);

    // progress
    void _set_status(const QString& msg) { m_statusLine.setStatus(msg); }
    void _set_progress(const QString& msg) { m_statusLine.setProgress(msg); }
    void _update_progress_label() { m_statusLine.updateLabel(); }
    void _update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct);

    // finalisation
    QString _get_demucs_dir(const QString& filepath, const QString& output_dir) const;
    QString _move_to_final(const QString& demucs_dir, const QString& filepath, const QString& output_dir);
    void _rename_two_stems(const QString& final_dir, const QString& stem);
    void _merge_rest(const QString& final_dir, const QStringList& selected_stems);

    // player
    // The song of the row at `position`, when the row shows "ok" and a batch of this
    // window finished it.
    std::optional<FinishedSong> finishedSong(int position) const;
    // Opens that song in the player (in place of the one open); null when the row
    // has none or no player was handed in.
    PlayerDialog* openPlayer(int position);
    PlayerLauncher& player() { return m_player; }

    // update notice
    void _async_update_check();
    void _show_update_available(const QString& version, const QString& url);
    void _open_update_url();

    // --- what the window's builders and the tests look at (UI thread) ---
    QWidget* root() const { return m_root; }
    const AppWidgets& widgets() const { return m_widgets; }
    const AppSeams& seams() const { return m_seams; }
    const QImage& _icon_ref() const { return m_iconRef; }
    const QStringList& files() const { return m_fileList.files(); }
    // Row identity, position for position with files().
    const QList<FileRowRef>& file_ids() const { return m_fileList.fileIds(); }
    // Observables: a write updates what shows them.
    const std::map<QString, std::unique_ptr<QProperty<bool>>>& stem_vars() const { return m_selection.stemVars(); }
    QProperty<bool>& stem_var(const QString& stem) { return m_selection.stemVar(stem); }
    QProperty<QString>& quality_var() { return m_selection.qualityVar(); }
    QProperty<QString>& output_var() { return m_selection.outputVar(); }
    QProperty<QString>& format_var() { return m_selection.formatVar(); }
    QProperty<QString>& rate_var() { return m_selection.rateVar(); }
    QProperty<double>& progress_total_var() { return m_statusLine.fraction(); }
    const QString& _update_url() const { return m_updateUrl; }
    // Shared with the batch worker; see RunState for the rules.
    RunState& run_state() { return m_session->state(); }
    // The window's batches: worker, run state and engine.
    BatchSession& session() { return *m_session; }

    // Selected stems in STEMS order.
    QStringList selectedStems() const { return m_selection.selectedStems(); }
    // Row position of a file-list row, or -1 once the row is gone.
    int rowPosition(const FileRowRef& row) const { return m_fileList.rowPosition(row); }
    // Whether this run's update check was started (it runs at most once).
    bool updateCheckStarted() const { return m_updateCheck.joinable(); }

private:
    void makeBatchSession();

    AppSeams m_seams; // its settings always set once construction has begun
    QWidget* m_root = nullptr;
    QImage m_iconRef; // the loaded logo, kept while it is the window icon
    AppWidgets m_widgets;
    // The parts update the widgets above; declared before the posts' target, so
    // that they outlive every post.
    FileListController m_fileList;
    SelectionModel m_selection;
    StatusLine m_statusLine;
    PlayerLauncher m_player;
    QString m_updateUrl;
    // What the window hears of its own batches (which songs are done), beside the
    // listeners it was handed.
    std::shared_ptr<FinishedSongs> m_finishedSongs;
    std::shared_ptr<BatchEventsFanOut> m_batchEvents;

    std::unique_ptr<BatchView> m_batchView; // where the worker's posts land
    std::unique_ptr<QObject> m_postTarget;  // lives in the UI thread; receives the worker's posts
    // Declared after what its worker uses: ended (its worker joined) before they go.
    std::unique_ptr<BatchSession> m_session;
    // Declared after m_postTarget: stopped and joined before the post target goes.
    std::jthread m_updateCheck;
};

} // namespace velmo
