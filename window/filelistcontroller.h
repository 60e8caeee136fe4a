#pragma once

// The file list: the full paths of its entries (`files`, no two alike by exact
// text) and their rows (`file_ids`), position for position with the rows of the
// tree view, and what the user does to them. Lives in the UI thread; a batch
// sees only the snapshot Start takes (batchFiles) and the rows' `removed` flags.

#include "core/run/batchfile.h"
#include "window/appwidgets.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace velmo {

class FileListController final {
public:
    // Returns the chosen files; empty when the dialog was cancelled. Null: the
    // platform's file dialog.
    using OpenFilesDialog = std::function<QStringList(QWidget* parent, const QString& filter)>;

    // `widgets.file_tree` and `widgets._tree_scrollbar` are filled by the window's
    // builders before any operation but the accessors runs; `window` parents the dialog.
    FileListController(AppWidgets& widgets, QWidget* window, OpenFilesDialog openFiles);

    FileListController(const FileListController&) = delete;
    FileListController& operator=(const FileListController&) = delete;

    // Adds the paths that the drop rule takes (isAudioDropPath), in their order.
    void addDropped(const QStringList& paths);
    // Adds what the open dialog returns; its filter is the only type check.
    void openFiles();
    void removeSelected();
    void clear();
    // Sets the Status column of the row at `position`; a position the list does
    // not have is ignored.
    void mark(int position, const QString& status);
    // Mirrors the tree's own scrollbar on the visible one, hidden while every row is in view.
    void _auto_hide_tree_scrollbar();

    const QStringList& files() const { return m_files; }
    // The Status column of the row at `position`; empty for a position the list does not have.
    QString status(int position) const;
    // The row that has the keyboard's current item, or -1.
    int currentPosition() const;
    const QList<FileRowRef>& fileIds() const { return m_fileIds; }
    // Row position of a row, or -1 once the row is gone.
    int rowPosition(const FileRowRef& row) const;
    // The list as it is now, for a batch.
    QList<BatchFile> batchFiles() const;

private:
    void add(const QString& path);

    AppWidgets& m_widgets;
    QWidget* m_window;
    OpenFilesDialog m_openFiles;
    QStringList m_files;
    QList<FileRowRef> m_fileIds;
};

} // namespace velmo
