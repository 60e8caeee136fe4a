#pragma once

// The pieces of the main window, built in the order of the window's layout
// and wired to DemucsApp's operations. Each builder places its pieces into the
// given container and fills the fields of `widgets` that name them. Signals are
// connected with `context` as receiver, so no command outlives the app.

class QFrame;
class QObject;
class QVBoxLayout;
class QWidget;

namespace velmo {

class DemucsApp;
struct AppWidgets;

// Logo (when one was loaded), name, version, the hidden update notice and
// "Save Settings".
QFrame* buildHeader(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context);
// "Open Files...", "Clear List", the file list with its scrollbar, the
// Delete/BackSpace keys and file drops on the window.
void buildFileList(DemucsApp& app, AppWidgets& widgets, QFrame* section, QVBoxLayout* into, QObject* context);
// The STEMS and QUALITY panels side by side; `stem_vars` must exist.
QWidget* buildPanelRow(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context);
// The output-folder entry bound to `output_var`, "Browse..." and the hint.
void buildOutputFolder(DemucsApp& app, AppWidgets& widgets, QFrame* section, QVBoxLayout* into, QObject* context);
// Start, Cancel, the status line and the progress bar.
QWidget* buildActionRow(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context);

} // namespace velmo
