// Run with the toolkit scaling the whole window by 2 (QT_SCALE_FACTOR), as on a
// 192 DPI Windows screen: the list's sizes from the factor are screen pixels,
// so the toolkit's own scaling is not applied on top of them a second time.

#include "windowfixture.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using velmo::test::WindowFixture;

class TestDpiToolkit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listIsScaledOnce()
    {
        WindowFixture w([](AppSeams& seams) { seams.dpiFactor = 2.0; });
        QVERIFY(w.show());
        QCOMPARE(w.root.devicePixelRatioF(), 2.0);
        QTreeWidget* tree = w.app->widgets().file_tree;
        w.app->_on_drop({QStringLiteral("/m/a.wav")});
        QTRY_COMPARE(tree->verticalScrollBar()->pageStep(), 8);
        // 40 screen pixels, 20 of the toolkit's units; fonts likewise.
        QCOMPARE(tree->visualItemRect(tree->topLevelItem(0)).height() * w.root.devicePixelRatioF(), 40.0);
        QCOMPARE(tree->font().pointSizeF() * w.root.devicePixelRatioF(), 16.0);
        QCOMPARE(tree->header()->font().pointSizeF() * w.root.devicePixelRatioF(), 18.0);
        QCOMPARE(w.app->widgets()._tree_scrollbar->width() * w.root.devicePixelRatioF(), 28.0);
    }
};

QTEST_MAIN(TestDpiToolkit)
#include "tst_ui_dpi_toolkit.moc"
