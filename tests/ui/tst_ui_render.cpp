// The window as drawn: sizes and places that the layout fixes, and a handful
// of pixels of the palette where the layout puts them.

#include "support/testsupport.h"
#include "windowfixture.h"

#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using velmo::test::WindowFixture;

namespace {

// The expected colours are written out here and mostly compared exactly, so a change to the
// application's palette has to be repeated in these constants.
const QColor BG_COLOUR(0x1F, 0x1F, 0x1F);
const QColor BG_FRAME_COLOUR(0x2E, 0x2E, 0x2E);
const QColor TEXT_COLOUR(0xF3, 0xE2, 0xD4);
const QColor TEXT_DIM_COLOUR(0xBB, 0xBA, 0xBB);
const QColor WHITE_DARK_COLOUR(0x6F, 0x6D, 0x6A);

// The result is in the coordinates of `window`, which must be an ancestor of `widget` for mapTo to
// work. QRect::right() is left + width - 1, the last column inside, which is why the gap checks
// below add 1 before the spacing.
QRect inWindow(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A point inside a widget, in window coordinates: `dx` from its left edge,
// halfway down.
QPoint leftMiddle(const QWidget* widget, const QWidget* window, int dx)
{
    return widget->mapTo(window, QPoint(dx, widget->height() / 2));
}

// Largest channel difference; corner pixels are blended by antialiasing.
int distance(const QColor& a, const QColor& b)
{
    // Alpha is ignored. The two backgrounds, 0x1F and 0x2E in every channel, are 15 apart, so a
    // limit of 8 still tells them from each other.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

// Each test builds its own WindowFixture, so no window state passes from one to the next and their
// order does not matter.
class TestRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometryFollowsTheLayout()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QWidget* root = &w.root;
        QCOMPARE(root->size(), QSize(600, 560));
        // Minimum and maximum both equal the size, so the window cannot be resized and the
        // absolute positions below hold.
        QCOMPARE(root->minimumSize(), QSize(600, 560));
        QCOMPARE(root->maximumSize(), QSize(600, 560));

        QCOMPARE(inWindow(w.find<QFrame>(QStringLiteral("header")), root), QRect(15, 10, 570, 40));
        const QRect files = inWindow(w.find<QFrame>(QStringLiteral("file_frame")), root);
        QCOMPARE(files.left(), 15);
        QCOMPARE(files.width(), 570);
        // The header ends at 10 + 40 = 50, which leaves a gap of 5 above the file frame.
        QCOMPARE(files.top(), 55);

        // Light buttons: their own widths, height 22.
        QCOMPARE(w.find<QPushButton>(QStringLiteral("save_settings_button"))->size(), QSize(90, 22));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("open_files_button"))->size(), QSize(80, 22));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("clear_list_button"))->size(), QSize(70, 22));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("browse_button"))->size(), QSize(60, 22));
        // Beside "Browse..." the format and the rate, as high as the entry; the
        // entry takes the rest of the row.
        const QRect entry = inWindow(w.find<QLineEdit>(QStringLiteral("output_entry")), root);
        const QRect browse = inWindow(w.find<QPushButton>(QStringLiteral("browse_button")), root);
        const QRect format = inWindow(w.find<QWidget>(QStringLiteral("format_choice")), root);
        const QRect rate = inWindow(w.find<QWidget>(QStringLiteral("rate_choice")), root);
        QCOMPARE(entry.left(), 25);
        QCOMPARE(browse.left(), entry.right() + 1 + 8);
        QCOMPARE(format.size(), QSize(122, 24));
        QCOMPARE(format.left(), browse.right() + 1 + 6);
        QCOMPARE(rate.size(), QSize(120, 24));
        QCOMPARE(rate.left(), format.right() + 1 + 6);
        // Worked back from this edge: rate covers 455 to 574, format 327 to 448, browse 261 to
        // 320, and the entry is left with 25 to 252, a width of 228. Widening any of the fixed
        // three narrows the entry.
        QCOMPARE(rate.right(), 574);
        QCOMPARE(format.top(), entry.top());
        QCOMPARE(inWindow(w.find<QPushButton>(QStringLiteral("save_settings_button")), root).right(), 584);

        // The list: 10 in from its frame on both sides, eight rows high.
        const QTreeWidget* tree = w.app->widgets().file_tree;
        QCOMPARE(inWindow(tree, root).left(), 25);
        QCOMPARE(tree->width(), 550);
        QCOMPARE(tree->header()->sectionSize(1), 110);
        QCOMPARE(tree->header()->sectionSize(0), 440);
        // The height is the header plus eight rows of 20 and nothing more, so a border around the
        // tree or a different row height breaks this sum.
        QCOMPARE(tree->height(), tree->header()->height() + 8 * 20);

        // QUALITY as wide as its three buttons with their spacing; STEMS takes
        // the rest of the row, 8 apart.
        const QRect stems = inWindow(w.find<QFrame>(QStringLiteral("stems_frame")), root);
        const QRect quality = inWindow(w.find<QFrame>(QStringLiteral("quality_frame")), root);
        // Every button brings its own 4 of spacing, the last one too: 10 + 213 + 10 = 233. STEMS
        // then gets 570 - 233 - 8 = 329.
        QCOMPARE(quality.width(), 10 + 3 * (67 + 4) + 10);
        QCOMPARE(quality.right(), 584);
        QCOMPARE(stems.left(), 15);
        QCOMPARE(stems.width(), 570 - quality.width() - 8);
        QCOMPARE(stems.height(), quality.height());
        const QRect ultra = inWindow(w.find<QPushButton>(QStringLiteral("quality_button_ultra")), root);
        QCOMPARE(ultra.size(), QSize(67, 24));
        // The last button's spacing and the frame's padding both lie to its right, so it ends at
        // column 570 while the frame ends at 584.
        QCOMPARE(ultra.right() + 1 + 4 + 10, quality.right() + 1);
        QCOMPARE(w.find<QPushButton>(QStringLiteral("stem_button_vocals"))->size(), QSize(60, 24));

        // Action row: Start, Cancel 6 after it, the progress area 10 after that
        // to the right edge.
        const QRect start = inWindow(w.app->widgets().btn_start, root);
        const QRect cancel = inWindow(w.app->widgets().btn_cancel, root);
        const QRect progress = inWindow(w.find<QFrame>(QStringLiteral("progress_frame")), root);
        QCOMPARE(start.size(), QSize(60, 26));
        QCOMPARE(cancel.size(), QSize(55, 26));
        QCOMPARE(start.left(), 15);
        QCOMPARE(cancel.left(), start.right() + 1 + 6);
        // With Start at 15 to 74 and Cancel at 81 to 135, the progress frame begins at 146 and is
        // 439 wide, which makes the bar inside it 419.
        QCOMPARE(progress.left(), cancel.right() + 1 + 10);
        QCOMPARE(progress.right(), 584);
        QCOMPARE(w.app->widgets().progress_total_bar->height(), 8);
        QCOMPARE(inWindow(w.app->widgets().progress_total_bar, root).left(), progress.left() + 10);
        QCOMPARE(w.app->widgets().progress_total_bar->width(), progress.width() - 20);
        // Everything fits in the window, the action row 5 above nothing.
        QVERIFY(progress.bottom() + 5 < 560);
    }

    void paletteWhereTheLayoutPutsIt()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QWidget* root = &w.root;
        // The value has to be set before the grab, because the image is a snapshot and later
        // changes do not reach it. Window coordinates index its pixels directly, which works only
        // at a device pixel ratio of 1.
        w.app->progress_total_var() = 0.5;
        const QImage shot = root->grab().toImage();
        const auto at = [&shot](QPoint p) { return shot.pixelColor(p); };

        QCOMPARE(at({3, 3}), BG_COLOUR);
        // Row 555 lies below the action row, whose frame has to end by row 554 according to the
        // geometry test.
        QCOMPARE(at({300, 555}), BG_COLOUR);
        const auto* files = w.find<QFrame>(QStringLiteral("file_frame"));
        // The list starts 10 inside its frame, so 4 from the left edge hits the bare padding
        // between them.
        QCOMPARE(at(leftMiddle(files, root, 4)), BG_FRAME_COLOUR);
        // Rounded corners: the very corner shows the window behind it.
        QVERIFY(distance(at(files->mapTo(root, QPoint(0, 0))), BG_COLOUR) < 8);
        QCOMPARE(at(leftMiddle(w.app->widgets().file_tree->viewport(), root, 200)), BG_FRAME_COLOUR);
        QCOMPARE(at(leftMiddle(w.app->widgets().file_tree->header(), root, 200)), BG_COLOUR);

        QCOMPARE(at(leftMiddle(w.app->widgets().btn_start, root, 4)), TEXT_COLOUR);
        QCOMPARE(at(leftMiddle(w.app->widgets().btn_cancel, root, 4)), WHITE_DARK_COLOUR);
        QCOMPARE(at(leftMiddle(w.find<QPushButton>(QStringLiteral("open_files_button")), root, 4)), TEXT_DIM_COLOUR);
        QCOMPARE(at(leftMiddle(w.find<QPushButton>(QStringLiteral("stem_button_vocals")), root, 4)), TEXT_COLOUR);
        // Nothing here clicks a stem button, so this is the state the window starts in: vocals
        // filled with the accent, drums only outlined, with the border in column 0 and the frame's
        // colour inside.
        QCOMPARE(at(leftMiddle(w.find<QPushButton>(QStringLiteral("stem_button_drums")), root, 0)), WHITE_DARK_COLOUR);
        QCOMPARE(at(leftMiddle(w.find<QPushButton>(QStringLiteral("stem_button_drums")), root, 4)), BG_FRAME_COLOUR);
        QCOMPARE(at(leftMiddle(w.find<QLineEdit>(QStringLiteral("output_entry")), root, 0)), WHITE_DARK_COLOUR);
        const auto* outputEntry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        QCOMPARE(at(leftMiddle(outputEntry, root, outputEntry->width() - 30)), BG_COLOUR);
        // The format and rate choices: the entry's fill and border, a light arrow.
        const auto* formatChoice = w.find<QWidget>(QStringLiteral("format_choice"));
        QCOMPARE(at(leftMiddle(formatChoice, root, 0)), WHITE_DARK_COLOUR);
        QCOMPARE(at(leftMiddle(formatChoice, root, 3)), BG_COLOUR);
        QColor arrow = BG_COLOUR;
        // Scans the columns from 16 to 2 before the right end, leaving out the border column, and
        // seven rows around the middle, keeping the lightest pixel. If no arrow is drawn, the
        // background remains, 156 away from the expected colour, and the check fails.
        for (int dx = 16; dx > 1; --dx)
            for (int dy = -3; dy <= 3; ++dy)
                if (const QColor c = at(leftMiddle(formatChoice, root, formatChoice->width() - dx) + QPoint(0, dy));
                    c.lightness() > arrow.lightness())
                    arrow = c;
        QVERIFY2(distance(arrow, TEXT_DIM_COLOUR) < 8, qPrintable(arrow.name()));

        // The placeholder is drawn in WHITE_DARK: its brightest pixels are that colour.
        const auto* entry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        int brightest = 0;
        QColor placeholder;
        // Glyph edges are blended with the background, so only the brightest pixels carry the pure
        // text colour. The scan starts inside the entry because its border is WHITE_DARK as well
        // and would pass the check without any text. With no text the result is the background, 80
        // away.
        for (int x = 5; x < 150; ++x) {
            for (int y = 3; y < entry->height() - 3; ++y) {
                const QColor c = at(entry->mapTo(root, QPoint(x, y)));
                if (c.lightness() > brightest) {
                    brightest = c.lightness();
                    placeholder = c;
                }
            }
        }
        QVERIFY2(distance(placeholder, WHITE_DARK_COLOUR) <= 6, qPrintable(placeholder.name()));
        // Typed text is drawn in TEXT.
        w.app->output_var() = QStringLiteral("WWWWWWWW");
        // The first image was taken before the text was set, so a second grab is needed.
        const QImage typed = root->grab().toImage();
        int typedBrightest = 0;
        for (int x = 5; x < 100; ++x) {
            for (int y = 3; y < entry->height() - 3; ++y)
                typedBrightest =
                    std::max(typedBrightest, typed.pixelColor(entry->mapTo(root, QPoint(x, y))).lightness());
        }
        // TEXT has a lightness of about 227 and the placeholder colour about 108, so a placeholder
        // still showing in place of the text would fail here.
        QVERIFY2(std::abs(typedBrightest - TEXT_COLOUR.lightness()) <= 6, qPrintable(QString::number(typedBrightest)));

        // Half the bar filled with the accent, the rest its dark track.
        const QProgressBar* bar = w.app->widgets().progress_total_bar;
        // The quarter points, columns 104 and 314 of 419, stay well clear of the boundary near
        // 209.
        QCOMPARE(at(leftMiddle(bar, root, bar->width() / 4)), TEXT_COLOUR);
        QCOMPARE(at(leftMiddle(bar, root, bar->width() * 3 / 4)), BG_COLOUR);
    }

    void logoLeadsTheHeader()
    {
        WindowFixture w([](AppSeams& seams) {
            // The picture is deliberately not square: the header copy must come out as 24 by 24
            // while the icon reference keeps the file's 40 by 20. Its flat colour survives
            // resizing, so the centre pixel can be compared exactly.
            QImage logo(40, 20, QImage::Format_ARGB32);
            logo.fill(QColor(0x20, 0x90, 0x40));
            const QString dir = seams.config.resourceDir;
            logo.save(dir + QStringLiteral("/qz_logo.png"));
        });
        QVERIFY(w.show());
        auto* logo = w.find<QLabel>(QStringLiteral("logo_label"));
        QVERIFY(logo);
        const auto* header = w.find<QFrame>(QStringLiteral("header"));
        // Centred in the header's height of 40: (40 - 24) / 2 = 8.
        QCOMPARE(logo->geometry(), QRect(0, 8, 24, 24));
        QCOMPARE(w.find<QLabel>(QStringLiteral("name_label"))->x(), 24 + 2);
        const QImage shot = w.root.grab().toImage();
        QCOMPARE(shot.pixelColor(logo->mapTo(&w.root, QPoint(12, 12))), QColor(0x20, 0x90, 0x40));
        QCOMPARE(w.app->widgets()._header_icon.size(), QSize(24, 24));
        QCOMPARE(w.app->_icon_ref().size(), QSize(40, 20));
        // Qt sets this attribute when a widget is given its own icon. windowIcon() alone could
        // also return one inherited from the application.
        QVERIFY(w.root.testAttribute(Qt::WA_SetWindowIcon));
        QVERIFY(!w.root.windowIcon().isNull());
        QCOMPARE(header->height(), 40);
    }

    void unreadableLogoIsLikeNoLogo()
    {
        // Not an image at all, and a PNG cut short: no logo, no icon, not a word.
        for (const QByteArray& bytes : {QByteArray("not a picture"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}) {
            // Turns any warning logged during this test into a failure. It has to come before the
            // fixture, since the logo is read while the window is being built.
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
            WindowFixture w([&bytes](AppSeams& seams) {
                // A failed QVERIFY returns from this callback only, so the test is marked as
                // failed but its remaining checks still run.
                QVERIFY(velmo::test::writeFile(seams.config.resourceDir + QStringLiteral("/qz_logo.png"), bytes));
            });
            QVERIFY(w.show());
            QVERIFY(!w.find<QLabel>(QStringLiteral("logo_label")));
            QCOMPARE(w.find<QLabel>(QStringLiteral("name_label"))->x(), 2);
            QVERIFY(w.app->_icon_ref().isNull());
            QVERIFY(!w.root.testAttribute(Qt::WA_SetWindowIcon));
        }
    }

    void withoutLogoTheNameStartsTheHeader()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QVERIFY(!w.find<QLabel>(QStringLiteral("logo_label")));
        // The same gap of 2 that follows the logo, now counted from the header's left edge.
        QCOMPARE(w.find<QLabel>(QStringLiteral("name_label"))->x(), 2);
        QVERIFY(w.app->widgets()._header_icon.isNull());
        QVERIFY(w.app->_icon_ref().isNull());
    }
};

// Creates the application object and runs the private slots as tests. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestRender)
#include "tst_ui_render.moc"
