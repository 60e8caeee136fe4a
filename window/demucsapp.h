#pragma once

// The application object: owns the window, the file list, the selections and
// the batch session. Lives in the UI thread; only the run state (see RunState)
// is shared with the batch worker. The logic that needs no widget lives in core/
// (the batch in BatchSession), and DemucsApp's operations delegate to it.

#include "core/common/constants.h"
#include "core/run/batchfile.h"
#include "core/run/batchrunner.h"
#include "core/run/batchsession.h"
#include "core/run/batchview.h"
#include "core/run/engine.h"
#include "core/run/runstate.h"
#include "window/appseams.h"
#include "window/appwidgets.h"

#include <QImage>
#include <QList>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <thread>
#include <vector>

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

    // settings
    QString _settings_path() const;
    void _save_settings();
    void _load_settings();
    bool _check_updates_enabled() const;

    // window
    QFrame* _section(QWidget* parent, QVBoxLayout* into, const QString& title);
    void _build_ui();

    // file list
    void _auto_hide_tree_scrollbar();
    void _on_drop(const QStringList& paths);
    void _open_files();
    void _remove_selected_files();
    void _clear_files();
    void _mark_file(int index, const QString& status);

    // selectors
    void _choose_output();
    void _toggle_stem(const QString& stem);
    void _update_stem_buttons();
    void _select_quality(const QString& label);
    void _update_output_hint();
    void _update_stem_hint();

    // batch
    void _start();
    void _cancel();
    void _reset_buttons();
    void _run_demucs(const QStringList& selected_stems, int shifts, const QString& output_dir);
    void _run_demucs_subprocess(const EngineJob& job);
    void _run_demucs_api(const EngineJob& job);

    // progress
    void _set_status(const QString& msg);
    void _set_progress(const QString& msg);
    void _update_progress_label();
    void _update_progress(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct);

    // finalisation
    QString _get_demucs_dir(const QString& filepath, const QString& output_dir) const;
    QString _move_to_final(const QString& demucs_dir, const QString& filepath, const QString& output_dir);
    void _rename_two_stems(const QString& final_dir, const QString& stem);
    void _merge_rest(const QString& final_dir, const QStringList& selected_stems);

    // update notice
    void _async_update_check();
    void _show_update_available(const QString& version, const QString& url);
    void _open_update_url();

    // --- what the window's builders and the tests look at (UI thread) ---
    QWidget* root() const { return m_root; }
    const AppWidgets& widgets() const { return m_widgets; }
    const AppSeams& seams() const { return m_seams; }
    const QImage& _icon_ref() const { return m_iconRef; }
    const QStringList& files() const { return m_files; }
    // Row identity, position for position with files().
    const QList<FileRowRef>& file_ids() const { return m_fileIds; }
    // Observables: a write updates what shows them.
    const std::map<QString, std::unique_ptr<QProperty<bool>>>& stem_vars() const { return m_stemVars; }
    QProperty<bool>& stem_var(const QString& stem) { return *m_stemVars.at(stem); }
    QProperty<QString>& quality_var() { return m_qualityVar; }
    QProperty<QString>& output_var() { return m_outputVar; }
    QProperty<double>& progress_total_var() { return m_progressTotalVar; }
    const QString& _update_url() const { return m_updateUrl; }
    // Shared with the batch worker; see RunState for the rules.
    RunState& run_state() { return m_session->state(); }
    // The window's batches: worker, run state and engine.
    BatchSession& session() { return *m_session; }

    // Selected stems in STEMS order.
    QStringList selectedStems() const;
    // Row position of a file-list row, or -1 once the row is gone.
    int rowPosition(const FileRowRef& row) const;
    // Whether this run's update check was started (it runs at most once).
    bool updateCheckStarted() const { return m_updateCheck.joinable(); }

private:
    void makeBatchSession();
    void addFile(const QString& path);

    AppSeams m_seams;
    QWidget* m_root = nullptr;
    QImage m_iconRef; // the loaded logo, kept while it is the window icon
    AppWidgets m_widgets;
    QStringList m_files;
    QList<FileRowRef> m_fileIds;
    std::map<QString, std::unique_ptr<QProperty<bool>>> m_stemVars;
    QProperty<QString> m_qualityVar{DEFAULT_QUALITY};
    QProperty<QString> m_outputVar;
    QProperty<double> m_progressTotalVar{0.0};
    QString m_updateUrl;
    QString m_statusText;
    QString m_progressText;

    std::vector<QPropertyNotifier> m_notifiers; // keep the observables' write notifications alive
    std::unique_ptr<BatchView> m_batchView;     // where the worker's posts land
    std::unique_ptr<QObject> m_postTarget;      // lives in the UI thread; receives the worker's posts
    // Declared after what its worker uses: ended (its worker joined) before they go.
    std::unique_ptr<BatchSession> m_session;
    // Declared after m_postTarget: stopped and joined before the post target goes.
    std::jthread m_updateCheck;
};

} // namespace velmo
