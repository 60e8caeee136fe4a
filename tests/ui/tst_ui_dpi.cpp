// The file list sized from the screen's DPI factor: fonts, row height and
// scrollbar follow it (truncated), nothing else in the window does.

#include "core/presentation/treemetrics.h"
#include "windowfixture.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using velmo::test::WindowFixture;

// Checks one table of expected sizes twice: first against the numbers treeMetrics returns, then
// against the widgets of a window built with the same factor. A changed scaling rule therefore
// needs new numbers in one place, and a window that ignores the metrics fails even while the
// function passes. The second test also pins sizes the factor must leave alone.
class TestDpi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void metricsTable_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("heading");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("scrollbar");
        QTest::newRow("96 dpi") << 1.0 << 8 << 9 << 20 << 14;
        // The sizes for factor 1.0 times the factor, cut to whole numbers: 14 * 1.25 = 17.5 gives
        // 17, and 9 * 1.25 = 11.25 gives 11.
        QTest::newRow("120 dpi") << 1.25 << 10 << 11 << 25 << 17;
        QTest::newRow("144 dpi") << 1.5 << 12 << 13 << 30 << 21;
        QTest::newRow("192 dpi") << 2.0 << 16 << 18 << 40 << 28;
        // A factor of 0 falls back to the sizes for 1.0; multiplying by it would leave rows of no
        // height.
        QTest::newRow("unreadable") << 0.0 << 8 << 9 << 20 << 14;
    }

    void metricsTable()
    {
        QFETCH(double, factor);
        QFETCH(int, font);
        QFETCH(int, heading);
        QFETCH(int, row);
        QFETCH(int, scrollbar);
        const TreeMetrics metrics = treeMetrics(factor);
        QCOMPARE(metrics.fontPt, font);
        QCOMPARE(metrics.headingFontPt, heading);
        QCOMPARE(metrics.rowHeight, row);
        QCOMPARE(metrics.scrollbarWidth, scrollbar);
    }

    void listFollowsTheFactor_data() { metricsTable_data(); }

    void listFollowsTheFactor()
    {
        QFETCH(double, factor);
        QFETCH(int, font);
        QFETCH(int, heading);
        QFETCH(int, row);
        QFETCH(int, scrollbar);
        WindowFixture w([factor](AppSeams& seams) { seams.dpiFactor = factor; });
        QVERIFY(w.show());
        QTreeWidget* tree = w.app->widgets().file_tree;
        QCOMPARE(tree->font().pointSizeF(), double(font));
        QCOMPARE(tree->header()->font().pointSizeF(), double(heading));
        QVERIFY(tree->header()->font().bold());
        QCOMPARE(w.app->widgets()._tree_scrollbar->width(), scrollbar);

        // Eight rows of the new height fit exactly; the ninth brings the
        // scrollbar, which has the new width.
        w.app->_on_drop(test::songPaths(8));
        QTRY_COMPARE(tree->verticalScrollBar()->pageStep(), 8);
        QCOMPARE(tree->visualItemRect(tree->topLevelItem(0)).height(), row);
        QCOMPARE(tree->height(), tree->header()->height() + 8 * row);
        // Lets a pending show of the scrollbar run first; without this the check below could pass
        // too early.
        QCoreApplication::processEvents();
        QVERIFY(!w.app->widgets()._tree_scrollbar->isVisible());
        // Eight of these paths are already listed, so one row is added.
        w.app->_on_drop(test::songPaths(9));
        QTRY_VERIFY(w.app->widgets()._tree_scrollbar->isVisible());
        QCOMPARE(w.app->widgets()._tree_scrollbar->width(), scrollbar);
        // The list gives up exactly the bar's width: 522 + 28 = 550 at factor 2.
        QCOMPARE(tree->width() + scrollbar, 550);

        // Nothing else is scaled by the factor.
        QCOMPARE(w.root.size(), QSize(600, 560));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("stem_button_vocals"))->size(), QSize(60, 24));
        QCOMPARE(tree->header()->sectionSize(1), 110);
    }
};

QTEST_MAIN(TestDpi)
#include "tst_ui_dpi.moc"
