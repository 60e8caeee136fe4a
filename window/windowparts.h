#pragma once

// The pieces of the main window, built in the order of the window's layout. Each
// builder takes what it builds: the part that owns the pieces' job (the file list,
// the selections, the player) or the commands its buttons run, places the pieces
// into the given container and fills the fields of `widgets` that name them.
// Signals are connected with `context` as receiver, so no command outlives the app.

#include "core/player/finishedsong.h"

#include <QImage>

#include <functional>
#include <optional>

class QFrame;
class QObject;
class QVBoxLayout;
class QWidget;

namespace velmo {

class FileListController;
class PlayerLauncher;
class SelectionModel;
struct AppWidgets;

// What the header's buttons run.
struct HeaderCommands {
    std::function<void()> saveSettings;  // "Save Settings"
    std::function<void()> openUpdateUrl; // the update notice
};

// Logo (when `logo` is an image), name, version, the hidden update notice and
// "Save Settings".
QFrame* buildHeader(AppWidgets& widgets, const QImage& logo, const HeaderCommands& commands, QWidget* parent,
                    QObject* context);

// The rows of finished songs: the player that opens them and their folders, and
// the song of a row, which only a row that shows "ok" and that a batch of this
// window finished has.
struct FinishedSongRows {
    PlayerLauncher& player;
    std::function<std::optional<FinishedSong>(int position)> song;
};

// "Open Files...", "Clear List", the file list with its scrollbar (sized by the
// screen's `dpiFactor`), the Delete/BackSpace keys, file drops on `window`, and
// a finished song's row opened in the player.
void buildFileList(FileListController& fileList, const FinishedSongRows& songs, AppWidgets& widgets, double dpiFactor,
                   QWidget* window, QFrame* section, QVBoxLayout* into, QObject* context);
// The STEMS panel (the model's and the complement's choices, the stem buttons, the
// hint) and the QUALITY panel side by side.
QWidget* buildPanelRow(SelectionModel& selection, AppWidgets& widgets, QWidget* parent, QObject* context);
// The output-folder entry bound to `output_var`, "Browse...", the format's and the
// rate's choices and the hint.
void buildOutputFolder(SelectionModel& selection, AppWidgets& widgets, QFrame* section, QVBoxLayout* into,
                       QObject* context);

// What Start and Cancel run.
struct BatchCommands {
    std::function<void()> start;
    std::function<void()> cancel;
};

// Start, Cancel, the status line and the progress bar.
QWidget* buildActionRow(const BatchCommands& commands, AppWidgets& widgets, QWidget* parent, QObject* context);

} // namespace velmo
