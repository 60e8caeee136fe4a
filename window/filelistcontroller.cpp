#include "window/filelistcontroller.h"

#include "core/common/audioformats.h"
#include "window/announce.h"
#include "window/dropfiles.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>

namespace velmo {

FileListController::FileListController(AppWidgets& widgets, QWidget* window, OpenFilesDialog openFiles)
    : m_widgets(widgets), m_window(window), m_openFiles(std::move(openFiles))
{
}

// Adds a path unless the list has it already, by exact, case-sensitive text.
void FileListController::add(const QString& path)
{
    if (m_files.contains(path))
        return;
    m_files << path;
    auto* row = new QTreeWidgetItem(m_widgets.file_tree, {QFileInfo(path).fileName(), QString()});
    row->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    row->setTextAlignment(1, Qt::AlignCenter);
    m_fileIds << std::make_shared<FileRow>();
}

void FileListController::openFiles()
{
    // The dialog starts with the first filter, all audio files.
    const QString filter = audioFileDialogFilter();
    const QStringList chosen = m_openFiles ? m_openFiles(m_window, filter)
                                           : QFileDialog::getOpenFileNames(m_window, QString(), QString(), filter);
    // The dialog's filter is the only type check on this way in.
    for (const QString& path : chosen)
        add(path);
}

void FileListController::addDropped(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (isAudioDropPath(path))
            add(path);
    }
}

void FileListController::removeSelected()
{
    QList<int> positions;
    const QList<QTreeWidgetItem*> selected = m_widgets.file_tree->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        const int position = m_widgets.file_tree->indexOfTopLevelItem(item);
        if (position >= 0)
            positions << position;
    }
    // From the bottom up, so that the positions still to go stay valid.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    for (const int position : positions) {
        // A running batch skips a removed file that it has not reached and
        // drops marks addressed to a removed row.
        m_fileIds.at(position)->removed = true;
        m_files.removeAt(position);
        m_fileIds.removeAt(position);
        delete m_widgets.file_tree->takeTopLevelItem(position);
    }
}

void FileListController::clear()
{
    for (const FileRowRef& row : std::as_const(m_fileIds))
        row->removed = true;
    m_files.clear();
    m_fileIds.clear();
    m_widgets.file_tree->clear();
}

void FileListController::mark(int position, const QString& status)
{
    // The batch posts its marks here; the list lives in the UI thread.
    Q_ASSERT(QThread::currentThread() == m_window->thread());
    // A mark for a position the list no longer has is dropped; a negative one
    // names no row at all.
    if (position < 0 || position >= m_fileIds.size() || position >= m_widgets.file_tree->topLevelItemCount())
        return;
    m_widgets.file_tree->topLevelItem(position)->setText(1, status);
    announceCellText(m_widgets.file_tree, position, 1);
}

void FileListController::_auto_hide_tree_scrollbar()
{
    const QScrollBar* inner = m_widgets.file_tree->verticalScrollBar();
    {
        const QSignalBlocker quiet(m_widgets._tree_scrollbar);
        m_widgets._tree_scrollbar->setRange(inner->minimum(), inner->maximum());
        m_widgets._tree_scrollbar->setPageStep(inner->pageStep());
        m_widgets._tree_scrollbar->setSingleStep(inner->singleStep());
        m_widgets._tree_scrollbar->setValue(inner->value());
    }
    // Hidden while every row is in view.
    m_widgets._tree_scrollbar->setVisible(inner->maximum() > inner->minimum());
}

QString FileListController::status(int position) const
{
    if (position < 0 || position >= m_widgets.file_tree->topLevelItemCount())
        return {};
    return m_widgets.file_tree->topLevelItem(position)->text(1);
}

int FileListController::currentPosition() const
{
    QTreeWidgetItem* current = m_widgets.file_tree->currentItem();
    return current ? m_widgets.file_tree->indexOfTopLevelItem(current) : -1;
}

int FileListController::rowPosition(const FileRowRef& row) const
{
    return static_cast<int>(m_fileIds.indexOf(row));
}

QList<BatchFile> FileListController::batchFiles() const
{
    QList<BatchFile> files;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        files.append({m_files.at(i), m_fileIds.value(i)});
    return files;
}

} // namespace velmo
