#include "core/presentation/treemetrics.h"
#include "window/appwidgets.h"
#include "window/dropfiles.h"
#include "window/filelistcontroller.h"
#include "window/keyaction.h"
#include "window/packing.h"
#include "window/playerlauncher.h"
#include "window/styles.h"
#include "window/treescrollbar.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmo {

namespace {

constexpr int kVisibleRows = 8;
constexpr int kFileColumnWidth = 460;
constexpr int kStatusColumnWidth = 110;

QTreeWidget* makeFileTree(QWidget* parent, const TreeUnits& units)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("file_tree"));
    tree->setAccessibleName(QStringLiteral("File list"));
    tree->setAccessibleDescription(QStringLiteral("Files to separate, with the status of each"));
    tree->setStyleSheet(treeStyle(units));
    tree->setFrameShape(QFrame::NoFrame);
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Status")});
    tree->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    tree->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    tree->setRootIsDecorated(false);
    tree->setIndentation(0);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's own scrollbar stays off; the one beside it is shown only
    // while rows do not fit (FileListController::_auto_hide_tree_scrollbar).
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(0);
    header->resizeSection(0, kFileColumnWidth);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, kStatusColumnWidth);
    header->setSectionResizeMode(1, QHeaderView::Fixed);

    // Exactly eight rows below the headings, whatever the fonts make of them.
    tree->ensurePolished();
    header->ensurePolished();
    tree->setFixedHeight(header->sizeHint().height() + kVisibleRows * units.rowHeight);
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return tree;
}

} // namespace

void buildFileList(FileListController& fileList, const FinishedSongRows& songs, AppWidgets& widgets, double dpiFactor,
                   QWidget* window, QFrame* section, QVBoxLayout* into, QObject* context)
{
    QWidget* buttons = makeContainer(section, QStringLiteral("btn_row"));
    QHBoxLayout* buttonRow = rowLayout(buttons);
    QPushButton* open =
        makeLightButton(buttons, QStringLiteral("open_files_button"), QStringLiteral("Open Files..."), 80);
    packLeft(buttonRow, open, {});
    QPushButton* clear =
        makeLightButton(buttons, QStringLiteral("clear_list_button"), QStringLiteral("Clear List"), 70);
    packLeft(buttonRow, clear, {.padx = {8, 0}});
    buttonRow->addStretch(1);
    packTop(into, buttons, {.padx = 10, .pady = {5, 3}, .fill = true});
    QObject::connect(open, &QPushButton::clicked, context, [&fileList] { fileList.openFiles(); });
    QObject::connect(clear, &QPushButton::clicked, context, [&fileList] { fileList.clear(); });

    const TreeUnits units = treeUnits(treeMetrics(dpiFactor), dpiFactor, window->devicePixelRatioF());

    QWidget* treeFrame = makeContainer(section, QStringLiteral("tree_frame"));
    QHBoxLayout* treeRow = rowLayout(treeFrame);
    widgets.file_tree = makeFileTree(treeFrame, units);

    widgets._tree_scrollbar = new TreeScrollBar(treeFrame);
    widgets._tree_scrollbar->setObjectName(QStringLiteral("tree_scrollbar"));
    widgets._tree_scrollbar->setAccessibleName(QStringLiteral("File list scrollbar"));
    widgets._tree_scrollbar->setStyleSheet(treeScrollbarStyle(units));
    widgets._tree_scrollbar->setFixedWidth(units.scrollbarWidth);
    widgets._tree_scrollbar->setFocusPolicy(Qt::NoFocus);
    widgets._tree_scrollbar->hide();

    QScrollBar* inner = widgets.file_tree->verticalScrollBar();
    // The list sets its page step only after its range; the queued call sees both.
    QObject::connect(
        inner, &QScrollBar::rangeChanged, context, [&fileList] { fileList._auto_hide_tree_scrollbar(); },
        Qt::QueuedConnection);
    QObject::connect(inner, &QScrollBar::valueChanged, context, [&fileList] { fileList._auto_hide_tree_scrollbar(); });
    QObject::connect(widgets._tree_scrollbar, &QScrollBar::valueChanged, context,
                     [tree = widgets.file_tree](int value) { tree->verticalScrollBar()->setValue(value); });

    treeRow->addWidget(widgets.file_tree, 1);
    treeRow->addWidget(widgets._tree_scrollbar);
    packTop(into, treeFrame, {.padx = 10, .pady = {0, 5}, .fill = true});

    QObject::connect(KeyAction::install(widgets.file_tree, {Qt::Key_Delete, Qt::Key_Backspace}), &KeyAction::triggered,
                     context, [&fileList] { fileList.removeSelected(); });
    // A finished song ("ok") opens in the player: a double-click or Enter on its row,
    // or its context menu, which also opens its folder.
    QTreeWidget* tree = widgets.file_tree;
    const auto play = [songs](int position) {
        if (const std::optional<FinishedSong> song = songs.song(position))
            songs.player.open(*song);
    };
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, context,
                     [play, tree](QTreeWidgetItem* item) { play(tree->indexOfTopLevelItem(item)); });
    QObject::connect(KeyAction::install(tree, {Qt::Key_Return, Qt::Key_Enter}), &KeyAction::triggered, context,
                     [play, tree] { play(tree->indexOfTopLevelItem(tree->currentItem())); });
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, context, [songs, play, tree](const QPoint& at) {
        const int position = tree->indexOfTopLevelItem(tree->itemAt(at));
        if (position < 0 || !songs.player.available())
            return;
        const std::optional<FinishedSong> song = songs.song(position);
        auto* menu = new QMenu(tree);
        menu->setObjectName(QStringLiteral("file_menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* playing = menu->addAction(QStringLiteral("Play stems..."), [play, position] { play(position); });
        QAction* folder = menu->addAction(QStringLiteral("Open folder"), [&player = songs.player, song] {
            if (song)
                player.openFolder(song->folder);
        });
        playing->setEnabled(song.has_value());
        folder->setEnabled(song.has_value());
        menu->popup(tree->viewport()->mapToGlobal(at));
    });
    QObject::connect(FileDropFilter::install(window), &FileDropFilter::dropped, context,
                     [&fileList](const QStringList& paths) { fileList.addDropped(paths); });
}

} // namespace velmo
