// The file list driven as a person would: the open dialog, drops on the
// window, selecting rows and pressing Delete or BackSpace, "Clear List", the
// batch's row marks and the scrollbar that comes and goes with the rows.

#include "core/startup/commandlinefiles.h"
#include "support/testsupport.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using velmo::test::dropOnWindow;
using velmo::test::WindowFixture;

namespace {

// Exercises the file list through clicks, keys and drops, and through direct calls to the app
// where the input itself is not the point. Each test builds its own WindowFixture, so no list
// state passes between them. Three views must stay in step: the paths from files(), the row refs
// from file_ids() and the tree's items, whose name and status columns this helper reads from top
// to bottom. Rows take marks by position and are flagged removed when they leave.
QStringList column(const QTreeWidget* tree, int index)
{
    QStringList texts;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        texts << tree->topLevelItem(row)->text(index);
    return texts;
}

// visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to the
// tree, whose own area includes the header. The row must exist, since topLevelItem returns null
// past the end, and it must be scrolled into view for the click to land on it.
void clickRow(QTreeWidget* tree, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, rect.center());
}

} // namespace

class TestFileList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openDialogAddsItsFilesInOrder()
    {
        WindowFixture w;
        QVERIFY(w.show());
        // Whatever the dialog returns is taken, a text file included; a path
        // already in the list, by exact text, is not added again.
        w.nextFiles = {QStringLiteral("/a/x.wav"), QStringLiteral("/b/x.wav"), QStringLiteral("/a/x.wav"),
                       QStringLiteral("/a/X.wav"), QStringLiteral("/a/notes.txt")};
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("open_files_button")), Qt::LeftButton);

        QCOMPARE(w.openDialogs, 1);
        QCOMPARE(w.lastFilter, QStringLiteral("Audio Files (*.wav *.aif *.aiff *.mp3 *.flac);;WAV (*.wav);;"
                                              "AIFF (*.aif *.aiff);;MP3 (*.mp3);;FLAC (*.flac)"));
        // Five paths in, four out: the second "/a/x.wav" is dropped, while "/a/X.wav" stays
        // because the comparison is case sensitive. The two x.wav rows look alike in the tree,
        // which shows the file name without its folder.
        const QStringList expected = {QStringLiteral("/a/x.wav"), QStringLiteral("/b/x.wav"),
                                      QStringLiteral("/a/X.wav"), QStringLiteral("/a/notes.txt")};
        QCOMPARE(w.app->files(), expected);
        QCOMPARE(w.app->file_ids().size(), 4);
        QCOMPARE(column(w.app->widgets().file_tree, 0),
                 (QStringList{QStringLiteral("x.wav"), QStringLiteral("x.wav"), QStringLiteral("X.wav"),
                              QStringLiteral("notes.txt")}));
        // QStringList(4) is four empty strings: a new row has a blank status until something marks
        // it.
        QCOMPARE(column(w.app->widgets().file_tree, 1), QStringList(4));

        // The same paths again, through the dialog: nothing new.
        w.nextFiles = expected;
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("open_files_button")), Qt::LeftButton);
        QCOMPARE(w.app->files(), expected);
        QCOMPARE(w.app->widgets().file_tree->topLevelItemCount(), 4);
    }

    // The first call uses up the fixture's nextFiles, so the second gets an empty list, which is
    // what a cancelled dialog returns.
    void cancelledDialogChangesNothing()
    {
        WindowFixture w;
        w.nextFiles = {QStringLiteral("/a/one.wav")};
        w.app->_open_files();
        w.app->_open_files(); // cancelled: the seam answers nothing now
        QCOMPARE(w.openDialogs, 2);
        QCOMPARE(w.app->files(), QStringList{QStringLiteral("/a/one.wav")});
    }

    // The rule these rows pin down: take the last part of the path, then the text from its last
    // dot, and compare that without regard to case. "/m/live.take2.mp3" gives .mp3 and passes;
    // "/m/a.wav.txt" gives .txt and fails.
    void dropChecksTheExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("wav") << QStringLiteral("/m/a.wav") << true;
        QTest::newRow("aif") << QStringLiteral("/m/a.aif") << true;
        QTest::newRow("aiff") << QStringLiteral("/m/a.aiff") << true;
        QTest::newRow("mp3") << QStringLiteral("/m/a.mp3") << true;
        QTest::newRow("flac") << QStringLiteral("/m/a.flac") << true;
        QTest::newRow("capitals") << QStringLiteral("/m/LOUD.FLAC") << true;
        QTest::newRow("mixed case") << QStringLiteral("/m/a.Mp3") << true;
        QTest::newRow("two dots") << QStringLiteral("/m/live.take2.mp3") << true;
        QTest::newRow("spaces and accents") << QStringLiteral("/m/ünd so weiter.wav") << true;
        QTest::newRow("text file") << QStringLiteral("/m/notes.txt") << false;
        QTest::newRow("audio then text") << QStringLiteral("/m/a.wav.txt") << false;
        // Leading dots belong to the name and do not start an extension, so a file called just
        // ".wav" or "..wav" counts as having none.
        QTest::newRow("only an extension") << QStringLiteral("/m/.wav") << false;
        QTest::newRow("dots then extension") << QStringLiteral("/m/..wav") << false;
        QTest::newRow("no dot") << QStringLiteral("/m/wav") << false;
        QTest::newRow("dot in the folder only") << QStringLiteral("/m.wav/song") << false;
        QTest::newRow("folder-like end") << QStringLiteral("/m/a.wav/") << false;
    }

    void dropChecksTheExtension()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        WindowFixture w;
        // True even for the refused names: the drop is taken because it carries a local path, and
        // the extension then decides what joins the list.
        QVERIFY(dropOnWindow(&w.root, {path}));
        QCOMPARE(w.app->files(), accepted ? QStringList{path} : QStringList{});
        QCOMPARE(w.app->widgets().file_tree->topLevelItemCount(), accepted ? 1 : 0);
    }

    void dropAddsEachNewPathOnceInOrder()
    {
        WindowFixture w;
        w.app->_on_drop({QStringLiteral("/m/first.wav")});
        // The same path twice in one drop, a path already listed, a web address
        // and a text file: only the new audio paths, once each, in drop order.
        QVERIFY(dropOnWindow(&w.root,
                             {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/b.mp3"), QStringLiteral("/m/first.wav"),
                              QStringLiteral("/m/c.txt"), QStringLiteral("/n/first.wav")},
                             {QStringLiteral("https://example.org/d.wav")}));
        // "/n/first.wav" is kept beside "/m/first.wav": duplicates are judged by the whole path,
        // not by the name shown. The web address is skipped without spoiling the rest of the drop.
        QCOMPARE(w.app->files(), (QStringList{QStringLiteral("/m/first.wav"), QStringLiteral("/m/b.mp3"),
                                              QStringLiteral("/n/first.wav")}));
        QCOMPARE(column(w.app->widgets().file_tree, 0),
                 (QStringList{QStringLiteral("first.wav"), QStringLiteral("b.mp3"), QStringLiteral("first.wav")}));
    }

    // "velmo FILE..." and the file manager's "Open with": the files that exist join
    // the list by the drop rule, as absolute paths, in order.
    void commandLineFilesJoinLikeDrops()
    {
        WindowFixture w;
        const QDir dir(w.dir.path());
        QVERIFY(dir.mkdir(QStringLiteral("sub")));
        for (const char* name : {"a.wav", "notes.txt", "sub/c.FLAC"})
            QVERIFY(velmo::test::writeFile(dir.filePath(QString::fromLatin1(name)), "x"));
        // A folder whose name would pass the extension check, so only a test for a real file keeps
        // it out.
        QVERIFY(dir.mkdir(QStringLiteral("folder.wav")));

        // Relative arguments are resolved against the folder given last and cleaned, so
        // "./sub/../sub/c.FLAC" becomes sub/c.FLAC inside it. The absolute and the relative a.wav
        // end up as the same text, which lets the duplicate check see them as one. Six arguments
        // leave two rows.
        w.app->_on_drop(existingFileArguments({dir.filePath(QStringLiteral("a.wav")), QStringLiteral("notes.txt"),
                                               QStringLiteral("missing.mp3"), QStringLiteral("folder.wav"),
                                               QStringLiteral("./sub/../sub/c.FLAC"), QStringLiteral("a.wav")},
                                              dir.path()));
        QCOMPARE(w.app->files(),
                 (QStringList{dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("sub/c.FLAC"))}));
        QCOMPARE(column(w.app->widgets().file_tree, 0),
                 (QStringList{QStringLiteral("a.wav"), QStringLiteral("c.FLAC")}));
    }

    void dragWithoutLocalFilesIsRefused()
    {
        WindowFixture w;
        QVERIFY(!dropOnWindow(&w.root, {}, {QStringLiteral("https://example.org/d.wav")}));
        QVERIFY(w.app->files().isEmpty());
        // Dropping on the output entry also reaches the list, not the entry.
        QVERIFY(!w.find<QLineEdit>(QStringLiteral("output_entry"))->acceptDrops());
        // When the widget under the pointer refuses drops, Qt offers the drag to the nearest
        // parent that accepts them. A QLineEdit accepts them by default, so that has to be off for
        // the window to get files dropped over the entry.
        QVERIFY(w.root.acceptDrops());
    }

    void deleteRemovesTheSelectedRows_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Delete") << int(Qt::Key_Delete);
        QTest::newRow("BackSpace") << int(Qt::Key_Backspace);
    }

    void deleteRemovesTheSelectedRows()
    {
        QFETCH(int, key);
        WindowFixture w;
        QVERIFY(w.show());
        w.app->_on_drop(test::songPaths(5));
        for (int i = 0; i < 5; ++i)
            w.app->_mark_file(i, QStringLiteral("mark %1").arg(i));
        // Taken before the delete: once a row has left file_ids(), the test reads its removed flag
        // through these refs.
        const QList<FileRowRef> rows = w.app->file_ids();

        QTreeWidget* tree = w.app->widgets().file_tree;
        // Picked bottom first and with a gap, so the removal has to cope with shifting positions.
        // Taking out index 1 and then index 3 would remove song 4, because song 3 has moved up to
        // 2 by then.
        clickRow(tree, 3);
        clickRow(tree, 1, Qt::ControlModifier);
        QCOMPARE(tree->selectedItems().size(), 2);
        QVERIFY(tree->hasFocus());
        QTest::keyClick(tree, Qt::Key(key));

        QCOMPARE(w.app->files(), (QStringList{QStringLiteral("/music/song 0.wav"), QStringLiteral("/music/song 2.wav"),
                                              QStringLiteral("/music/song 4.wav")}));
        QCOMPARE(column(tree, 1),
                 (QStringList{QStringLiteral("mark 0"), QStringLiteral("mark 2"), QStringLiteral("mark 4")}));
        // The surviving rows must keep the same refs, not get fresh ones for the same paths, or a
        // holder of the old refs would lose track of them.
        QCOMPARE(w.app->file_ids(), (QList<FileRowRef>{rows[0], rows[2], rows[4]}));
        // A running batch learns of the removals through the rows themselves.
        QVERIFY(rows[1]->removed && rows[3]->removed);
        QVERIFY(!rows[0]->removed && !rows[2]->removed && !rows[4]->removed);
    }

    void rangeSelectionGoesAsAWhole()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.app->_on_drop(test::songPaths(6));
        QTreeWidget* tree = w.app->widgets().file_tree;
        clickRow(tree, 1);
        // Shift extends from the row clicked before, so rows 1 to 4 go with one key press and 0
        // and 5 remain.
        clickRow(tree, 4, Qt::ShiftModifier);
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(w.app->files(),
                 (QStringList{QStringLiteral("/music/song 0.wav"), QStringLiteral("/music/song 5.wav")}));
    }

    void deleteWithoutSelectionOrFocusChangesNothing()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.app->_on_drop(test::songPaths(3));
        QTreeWidget* tree = w.app->widgets().file_tree;
        // Focus is set so that the key does reach the list; the empty selection is then what keeps
        // the rows.
        tree->setFocus();
        tree->clearSelection();
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(w.app->files().size(), 3);

        // The keys act on the list only while it has the focus: in the output
        // entry, BackSpace edits the text.
        clickRow(tree, 0);
        auto* entry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        QTest::mouseClick(entry, Qt::LeftButton);
        QTest::keyClicks(entry, QStringLiteral("ab"));
        QTest::keyClick(entry, Qt::Key_Backspace);
        QCOMPARE(entry->text(), QStringLiteral("a"));
        QCOMPARE(w.app->files().size(), 3);
    }

    void clearListEmptiesEverything()
    {
        WindowFixture w;
        QVERIFY(w.show());
        // Twelve rows are more than the eight that fit, so the scrollbar has to show first;
        // otherwise finding it hidden at the end would prove nothing.
        w.app->_on_drop(test::songPaths(12));
        const QList<FileRowRef> rows = w.app->file_ids();
        QTRY_VERIFY(w.app->widgets()._tree_scrollbar->isVisible());
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("clear_list_button")), Qt::LeftButton);
        QVERIFY(w.app->files().isEmpty());
        QVERIFY(w.app->file_ids().isEmpty());
        QCOMPARE(w.app->widgets().file_tree->topLevelItemCount(), 0);
        for (const FileRowRef& row : rows)
            QVERIFY(row->removed);
        QTRY_VERIFY(!w.app->widgets()._tree_scrollbar->isVisible());
        // The list takes files again afterwards, the cleared ones included.
        w.app->_on_drop(test::songPaths(1));
        QCOMPARE(w.app->files(), test::songPaths(1));
    }

    void marksGoToTheirRowOnly()
    {
        WindowFixture w;
        w.app->_on_drop(test::songPaths(5));
        w.app->_mark_file(0, QStringLiteral("ok"));
        w.app->_mark_file(4, QStringLiteral("34%"));
        w.app->_mark_file(5, QStringLiteral("x"));  // past the end: dropped
        w.app->_mark_file(-1, QStringLiteral("x")); // names no row at all
        QCOMPARE(column(w.app->widgets().file_tree, 1),
                 (QStringList{QStringLiteral("ok"), QString(), QString(), QString(), QStringLiteral("34%")}));

        // A mark for the last position of a list that has shrunk is dropped.
        w.app->widgets().file_tree->topLevelItem(4)->setSelected(true);
        w.app->_remove_selected_files();
        w.app->_mark_file(4, QStringLiteral("ok"));
        QCOMPARE(column(w.app->widgets().file_tree, 1),
                 (QStringList{QStringLiteral("ok"), QString(), QString(), QString()}));
        QCOMPARE(w.app->widgets().file_tree->topLevelItem(0)->textAlignment(1), int(Qt::AlignCenter));
    }

    void scrollbarOnlyWhenRowsDoNotFit()
    {
        WindowFixture w;
        QVERIFY(w.show());
        // A separate bar beside the tree, not the tree's own verticalScrollBar(). The two must
        // stay in step, so the checks below read both.
        QScrollBar* bar = w.app->widgets()._tree_scrollbar;
        QVERIFY(!bar->isVisible());

        w.app->_on_drop(test::songPaths(8));
        // Eight rows fit exactly: every row is whole on screen, no scrollbar.
        QTreeWidget* tree = w.app->widgets().file_tree;
        QTRY_COMPARE(tree->verticalScrollBar()->pageStep(), 8);
        // The range counts rows, not pixels: the maximum is the row count less the page of 8, so 0
        // here and 9 - 8 = 1 after the ninth.
        QCOMPARE(tree->verticalScrollBar()->maximum(), 0);
        QVERIFY(tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(7))));
        QCoreApplication::processEvents();
        QVERIFY(!bar->isVisible());

        w.app->_on_drop({QStringLiteral("/music/ninth.wav")});
        QTRY_VERIFY(bar->isVisible());
        // Beside the list, as high as its frame, scrolling it.
        const QWidget* frame = w.find<QWidget>(QStringLiteral("tree_frame"));
        QCOMPARE(bar->height(), frame->height());
        QCOMPARE(bar->x(), tree->width());
        QCOMPARE(bar->maximum(), 1);
        bar->setValue(1);
        QCOMPARE(tree->verticalScrollBar()->value(), 1);

        clickRow(tree, 8 - tree->verticalScrollBar()->value());
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(w.app->files().size(), 8);
        QTRY_VERIFY(!bar->isVisible());
    }

    void rowsAreReadableByAssistiveTechnology()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.app->_on_drop({QStringLiteral("/m/first.wav"), QStringLiteral("/m/second.flac")});
        w.app->_mark_file(1, QStringLiteral("ok"));

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.app->widgets().file_tree);
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("File list"));
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 2);
        // Polled, since the view may lay out new rows on a later event loop turn. The count leaves
        // out the header, and cells are numbered from 0, so row 1 below is the second file.
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("second.flac"));
        QCOMPARE(table->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("ok"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Status"));
    }
};

QTEST_MAIN(TestFileList)
#include "tst_ui_filelist.moc"
