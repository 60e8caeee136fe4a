// The stem, quality and output selectors, their hints, the buttons of the
// window and what assistive technology and the keyboard make of them.

#include "core/common/constants.h"
#include "core/output/outputformat.h"
#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "support/testsupport.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <limits>

using namespace velmo;
using velmo::test::WindowFixture;

namespace {

// Borders are compared with these two colours exactly, with no tolerance. The tests expect the
// accent on a button that is selected or has the pointer on it, and the dark white on one that is
// neither.
const QColor ACCENT_COLOUR(0xF3, 0xE2, 0xD4);
const QColor WHITE_DARK_COLOUR(0x6F, 0x6D, 0x6A);

// These identifiers do double duty: they are the values the stem variables are keyed by, and the
// endings of the stem buttons' object names. The hints build file names from them too, so "bass"
// shows up as "bass.wav".
const QString VOCALS = QStringLiteral("vocals");
const QString DRUMS = QStringLiteral("drums");
const QString BASS = QStringLiteral("bass");
const QString OTHER = QStringLiteral("other");
// Full preset labels, as quality_var() holds them. Their text matters to the character, because
// the settings file stores the label itself and qualityButton() derives an object name from its
// first word.
const QString NORMAL = QStringLiteral("Normal (1x)");
const QString HIGH = QStringLiteral("High (2.5x)");
const QString ULTRA = QStringLiteral("Ultra (5x)");

// Finds the button by object name, "stem_button_" plus the identifier, as in "stem_button_vocals".
// findChild() gives null when no child has that name, and callers use the result at once, so pass
// only a stem that has a button.
QPushButton* stemButton(const WindowFixture& w, const QString& stem)
{
    return w.find<QPushButton>(QStringLiteral("stem_button_") + stem);
}

// Builds the object name from the label's first word in lower case: "High (2.5x)" is cut at the
// first blank to "High", becomes "high", and the lookup is for "quality_button_high". Two presets
// sharing a first word could not be told apart here.
QPushButton* qualityButton(const WindowFixture& w, const QString& label)
{
    return w.find<QPushButton>(QStringLiteral("quality_button_") + label.section(QLatin1Char(' '), 0, 0).toLower());
}

// Asks for both the "selected" property and Qt's own checked state, since the two are stored
// separately and can drift apart. Mind the negation: a false result means that at least one of
// them is off, not necessarily both.
bool looksSelected(const QPushButton* button)
{
    return button->property("selected").toBool() && button->isChecked();
}

// The colour of a button's left border, halfway down, as drawn.
QColor borderColour(QPushButton* button)
{
    // Renders the widget afresh, so the result is what the style draws now and not what a property
    // claims. Column 0 is the left edge, and half the height keeps the sample away from the
    // corners.
    return button->grab().toImage().pixelColor(0, button->height() / 2);
}

// Delivers the enter event straight to the button instead of moving the real cursor, so the
// outcome does not hang on where the desktop's pointer is. The event wants the same point three
// times: relative to the button, to its window and to the screen. sendEvent() returns after the
// event is handled, so the border can be checked on the next line.
void pointerEnters(QPushButton* button)
{
    const QPointF inside(button->width() / 2.0, button->height() / 2.0);
    QEnterEvent enter(inside, button->mapTo(button->window(), inside), button->mapToGlobal(inside));
    QCoreApplication::sendEvent(button, &enter);
}

// Counterpart of pointerEnters(). A leave event carries no position, so a plain QEvent is enough.
void pointerLeaves(QPushButton* button)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
}

QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test, and every row, builds its own WindowFixture, so no selection,
// typed text or settings file carries over. Input arrives as simulated clicks and keys or as
// direct writes to the app's variables; results are read back from those variables, the widgets,
// the drawn pixels or the accessible interfaces. Most widgets are looked up by object name, so
// renaming one in the window means changing it here as well.
class TestSelectors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAsBuilt()
    {
        WindowFixture w;
        // Showing the window is what gives the isVisible() checks further down their meaning: a
        // child of a window that is not shown is never visible, so they would pass whatever the
        // window does.
        QVERIFY(w.show());
        QCOMPARE(w.app->selectedStems(), QStringList{VOCALS});
        QCOMPARE(w.app->stem_vars().size(), std::size_t(4));
        // Walks all the stems, so the test fails both when vocals is off and when any other stem
        // is on.
        for (const QString& stem : STEMS)
            QCOMPARE(looksSelected(stemButton(w, stem)), stem == VOCALS);
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("vocals.wav + other.wav"));
        QCOMPARE(w.app->quality_var().value(), HIGH);
        QVERIFY(looksSelected(qualityButton(w, HIGH)));
        QVERIFY(!looksSelected(qualityButton(w, NORMAL)) && !looksSelected(qualityButton(w, ULTRA)));
        auto* entry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        QVERIFY(entry->text().isEmpty());
        QCOMPARE(entry->placeholderText(), QStringLiteral("Leave empty for default path"));
        // The folder part stays a literal placeholder as long as the entry is empty; it is not
        // replaced by a real path.
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("<input_folder>/velmo/<songname>"));

        // Start is enabled from the beginning, while Cancel is not, which also keeps Cancel out of
        // the tab order tested in keyboardReachesEveryControl().
        QVERIFY(w.app->widgets().btn_start->isEnabled());
        QVERIFY(!w.app->widgets().btn_cancel->isEnabled());
        QVERIFY(w.app->widgets().progress_frame_label->text().isEmpty());
        QCOMPARE(w.app->widgets().progress_total_bar->value(), 0);
        QVERIFY(!w.app->widgets()._update_button->isVisible());
        QVERIFY(w.app->_update_url().isEmpty());
        QVERIFY(!w.app->widgets()._tree_scrollbar->isVisible());
        QCOMPARE(w.root.windowTitle(), QStringLiteral("Velmo v") + VERSION);
    }

    // Separations on random weights are noise: the title says so.
    void titleTellsOfTestWeights()
    {
        // The flag has to be set through the fixture's callback, which runs before the window is
        // built. The title can be read without showing the window.
        WindowFixture w([](AppSeams& seams) { seams.testWeights = true; });
        QCOMPARE(w.root.windowTitle(), QStringLiteral("Velmo v") + VERSION + QStringLiteral(" (test weights)"));
    }

    // The rows spell out the hint's rules. One stem gives "stem + remainder"; two or three give a
    // comma list whose last file names, in brackets, the stems mixed into it; all four leave no
    // remainder. The remainder is called other.wav unless the stem "other" is itself selected, in
    // which case that name is taken and it becomes rest.wav.
    void stemHintFollowsTheClicks_data()
    {
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<QString>("hint");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("vocals") << QStringList{VOCALS} << QStringLiteral("vocals.wav + other.wav");
        QTest::newRow("bass") << QStringList{BASS} << QStringLiteral("bass.wav + other.wav");
        QTest::newRow("other") << QStringList{OTHER} << QStringLiteral("other.wav + rest.wav");
        QTest::newRow("vocals drums") << QStringList{VOCALS, DRUMS}
                                      << QStringLiteral("vocals.wav, drums.wav, other.wav (bass+other)");
        // "other" is selected and takes other.wav, so the two stems left over, drums and bass, go
        // to rest.wav.
        QTest::newRow("vocals other") << QStringList{VOCALS, OTHER}
                                      << QStringLiteral("vocals.wav, other.wav, rest.wav (drums+bass)");
        // Only one stem is left over, yet it is still named in brackets, which gives the odd
        // looking "other.wav (other)".
        QTest::newRow("vocals drums bass")
            << QStringList{VOCALS, DRUMS, BASS} << QStringLiteral("vocals.wav, drums.wav, bass.wav, other.wav (other)");
        QTest::newRow("drums bass other")
            << QStringList{DRUMS, BASS, OTHER} << QStringLiteral("drums.wav, bass.wav, other.wav, rest.wav (vocals)");
        QTest::newRow("all four") << QStringList{VOCALS, DRUMS, BASS, OTHER}
                                  << QStringLiteral("vocals.wav, drums.wav, bass.wav, other.wav");
    }

    void stemHintFollowsTheClicks()
    {
        QFETCH(QStringList, stems);
        QFETCH(QString, hint);
        WindowFixture w;
        QVERIFY(w.show());
        // Clicked in reverse order: the hint lists stems in their own order.
        for (auto it = STEMS.crbegin(); it != STEMS.crend(); ++it) {
            // Vocals starts selected and the rest do not, so a click is due only where the wanted
            // state differs from the starting one. Vocals wanted: true != true, no click. Vocals
            // not wanted: false != true, one click to turn it off. Drums wanted: true != false,
            // one click to turn it on.
            if (stems.contains(*it) != (*it == VOCALS))
                QTest::mouseClick(stemButton(w, *it), Qt::LeftButton);
        }
        // An exact list comparison, so each row must give its stems in the order of STEMS,
        // whatever order the clicks came in.
        QCOMPARE(w.app->selectedStems(), stems);
        QCOMPARE(w.app->widgets().stem_hint->text(), hint);
        for (const QString& stem : STEMS)
            QCOMPARE(looksSelected(stemButton(w, stem)), stems.contains(stem));
    }

    void toggleTwiceRestoresLookAndHint()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QPushButton* bass = stemButton(w, BASS);
        QTest::mouseClick(bass, Qt::LeftButton);
        QVERIFY(looksSelected(bass));
        // A second stem switches the hint from the "+" form to the comma form and brings in the
        // bracketed list of what is left, here drums and other.
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("vocals.wav, bass.wav, other.wav (drums+other)"));
        QTest::mouseClick(bass, Qt::LeftButton);
        QVERIFY(!looksSelected(bass));
        // Checked on the drawn pixels too, since the state could be reset while the button still
        // showed its selected look.
        QCOMPARE(borderColour(bass), WHITE_DARK_COLOUR);
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("vocals.wav + other.wav"));
    }

    // The presets exclude one another: choosing one must release the one before, and there is no
    // way to end up with none.
    void oneQualityIsAlwaysSelected()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QTest::mouseClick(qualityButton(w, ULTRA), Qt::LeftButton);
        QCOMPARE(w.app->quality_var().value(), ULTRA);
        QVERIFY(looksSelected(qualityButton(w, ULTRA)));
        QVERIFY(!looksSelected(qualityButton(w, HIGH)) && !looksSelected(qualityButton(w, NORMAL)));

        // Pressing the selected preset again keeps it selected.
        QTest::mouseClick(qualityButton(w, ULTRA), Qt::LeftButton);
        // A checkable button left to itself would be switched off by a second click, so this
        // guards the code that keeps the chosen preset on.
        QCOMPARE(w.app->quality_var().value(), ULTRA);
        QVERIFY(looksSelected(qualityButton(w, ULTRA)));

        QTest::mouseClick(qualityButton(w, NORMAL), Qt::LeftButton);
        QCOMPARE(w.app->quality_var().value(), NORMAL);
        QVERIFY(looksSelected(qualityButton(w, NORMAL)) && !looksSelected(qualityButton(w, ULTRA)));

        // A label that names no preset changes nothing.
        w.app->_select_quality(QStringLiteral("Extreme (10x)"));
        // The call above goes directly to the app because no button carries such a label. The last
        // valid choice, not the default, has to survive.
        QCOMPARE(w.app->quality_var().value(), NORMAL);
        QVERIFY(looksSelected(qualityButton(w, NORMAL)));
    }

    // Follows the border through enter, leave and click in different orders. Selection decides the
    // colour once the pointer has gone; the pointer only adds the accent to a button that lacks
    // it.
    void pointerTurnsOnlyUnselectedBordersAccent()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QPushButton* drums = stemButton(w, DRUMS);
        QPushButton* vocals = stemButton(w, VOCALS);
        QCOMPARE(borderColour(drums), WHITE_DARK_COLOUR);

        pointerEnters(drums);
        QCOMPARE(borderColour(drums), ACCENT_COLOUR);
        pointerLeaves(drums);
        QCOMPARE(borderColour(drums), WHITE_DARK_COLOUR);

        // Vocals is selected and already has the accent, so neither entering nor leaving may
        // change it. A leave handler that always restored the plain border would fail here.
        pointerEnters(vocals);
        QCOMPARE(borderColour(vocals), ACCENT_COLOUR);
        pointerLeaves(vocals);
        QCOMPARE(borderColour(vocals), ACCENT_COLOUR);

        // Deselected under the pointer: the plain border at once, the accent
        // again only when the pointer comes back.
        pointerEnters(vocals);
        QTest::mouseClick(vocals, Qt::LeftButton);
        QVERIFY(!looksSelected(vocals));
        // No leave event has been sent yet, so the click itself must have put the plain border
        // back.
        QCOMPARE(borderColour(vocals), WHITE_DARK_COLOUR);
        pointerLeaves(vocals);
        QCOMPARE(borderColour(vocals), WHITE_DARK_COLOUR);
        pointerEnters(vocals);
        QCOMPARE(borderColour(vocals), ACCENT_COLOUR);

        // The same looks on the quality buttons.
        QPushButton* normal = qualityButton(w, NORMAL);
        // The opposite order to the vocals case: the button is selected while the pointer is on
        // it, so the leave that follows must keep the accent.
        pointerEnters(normal);
        QCOMPARE(borderColour(normal), ACCENT_COLOUR);
        QTest::mouseClick(normal, Qt::LeftButton);
        pointerLeaves(normal);
        QCOMPARE(borderColour(normal), ACCENT_COLOUR);
        // High lost its selection through the click on Normal and never saw a pointer event, so
        // its border must be redrawn by the change of selection alone.
        QCOMPARE(borderColour(qualityButton(w, HIGH)), WHITE_DARK_COLOUR);
    }

    void typingRefreshesTheOutputHint()
    {
        WindowFixture w;
        QVERIFY(w.show());
        auto* entry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        QTest::mouseClick(entry, Qt::LeftButton);
        // A lone "/" is the shortest folder ending in a separator: the hint must read
        // "/velmo/...", not "//velmo/...".
        QTest::keyClick(entry, Qt::Key_Slash);
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/velmo/<songname>"));
        QTest::keyClicks(entry, QStringLiteral("music"));
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/music/velmo/<songname>"));
        // Ending in a separator: no second one.
        QTest::keyClick(entry, Qt::Key_Slash);
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/music/velmo/<songname>"));
        // Only the hint tidies the path. The variable still has the trailing slash that was typed.
        QCOMPARE(w.app->output_var().value(), QStringLiteral("/music/"));

        // Blanks around the text are not part of the folder; blanks alone
        // count as no folder. The variable keeps the text as typed.
        entry->selectAll();
        // The preceding selectAll() makes the first key replace the old text. Without it the new
        // text would be added to "/music/".
        QTest::keyClicks(entry, QStringLiteral("  /out dir  "));
        QCOMPARE(w.app->output_var().value(), QStringLiteral("  /out dir  "));
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/out dir/velmo/<songname>"));
        entry->selectAll();
        // Three blanks trim down to nothing, so the hint falls back to the text it has for an
        // empty entry.
        QTest::keyClicks(entry, QStringLiteral("   "));
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("<input_folder>/velmo/<songname>"));
    }

    void browseReplacesTheWholeText()
    {
        WindowFixture w;
        QVERIFY(w.show());
        auto* entry = w.find<QLineEdit>(QStringLiteral("output_entry"));
        auto* browse = w.find<QPushButton>(QStringLiteral("browse_button"));
        // Some text has to be there first, otherwise replacing it and appending to it would look
        // the same.
        QTest::keyClicks(entry, QStringLiteral("typed"));

        // The blanks at both ends show which side trims: the entry and the variable take the
        // chosen folder unchanged, and only the hint drops them.
        w.nextFolder = QStringLiteral(" /chosen folder ");
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(entry->text(), QStringLiteral(" /chosen folder "));
        QCOMPARE(w.app->output_var().value(), QStringLiteral(" /chosen folder "));
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/chosen folder/velmo/<songname>"));

        // Cancelled: nothing changes.
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(entry->text(), QStringLiteral(" /chosen folder "));
    }

    void writesFromElsewhereReachTheWindow()
    {
        // As the settings loader does: writes to the variables, then a refresh
        // of the stem buttons.
        WindowFixture w;
        w.app->stem_var(VOCALS) = false;
        w.app->stem_var(OTHER) = true;
        // Read before _update_stem_buttons() on purpose: the hint follows a write to a stem
        // variable by itself, while the buttons are only expected to be right after that call.
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("other.wav + rest.wav"));
        w.app->_update_stem_buttons();
        QVERIFY(looksSelected(stemButton(w, OTHER)) && !looksSelected(stemButton(w, VOCALS)));

        // The reverse of typing: an assignment to the variable must reach both the entry and the
        // hint, with no refresh call in between.
        w.app->output_var() = QStringLiteral("/saved/out");
        QCOMPARE(w.find<QLineEdit>(QStringLiteral("output_entry"))->text(), QStringLiteral("/saved/out"));
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("/saved/out/velmo/<songname>"));
    }

    // The bar shows the fraction cut to four decimals, not rounded, so 0.99999 appears as 0.9999
    // and a full bar means really done. Values outside 0 to 1 are held at the nearer end, and a
    // NaN counts as 0.
    void progressVariableDrivesTheBar_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("shown");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("a third") << 1.0 / 3.0 << 0.3333;
        QTest::newRow("never rounded up") << 0.99999 << 0.9999;
        QTest::newRow("done") << 1.0 << 1.0;
        QTest::newRow("past the end") << 1.7 << 1.0;
        QTest::newRow("below zero") << -0.5 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }

    void progressVariableDrivesTheBar()
    {
        QFETCH(double, fraction);
        QFETCH(double, shown);
        WindowFixture w;
        // Moves the bar off its starting value of 0 first. Otherwise the rows that expect 0, such
        // as -0.5 and NaN, would pass even if the write were ignored.
        w.app->progress_total_var() = 0.5;
        w.app->progress_total_var() = fraction;
        const QProgressBar* bar = w.app->widgets().progress_total_bar;
        // Works out the filled share from the bar's own range, so the number of steps is not fixed
        // here: 3333 on a range of 0 to 10000 gives 0.3333. The cast to double prevents an integer
        // division, which would give 0 for anything but a full bar.
        const double drawn = double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
        QCOMPARE(drawn, shown);
    }

    void updateNoticeTakesNoRoomUntilShown()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QPushButton* notice = w.app->widgets()._update_button;
        const auto* version = w.find<QLabel>(QStringLiteral("version_label"));
        const auto* save = w.find<QPushButton>(QStringLiteral("save_settings_button"));
        QCOMPARE(notice->objectName(), QStringLiteral("update_button"));
        // Taken before the notice appears, to prove below that showing it does not push the save
        // button aside.
        const QRect saveBefore = save->geometry();

        w.app->_show_update_available(QStringLiteral("1.2.0"), QStringLiteral("https://example.org/velmo"));
        // The layout may settle only after further events, so the position is polled with the QTRY
        // macros instead of being read once.
        QTRY_VERIFY(notice->isVisible() && notice->x() > version->x());
        // Both positions are mapped to the window, so they can be compared whatever parents the
        // two widgets have. The notice starts 10 pixels after the label's right edge: a label at x
        // 20 and 50 wide puts it at 80.
        QTRY_COMPARE(notice->mapTo(&w.root, QPoint()).x(),
                     version->mapTo(&w.root, QPoint(version->width(), 0)).x() + 10);
        QCOMPARE(notice->height(), 20);
        // Wider than its text in its own font, so the words are not cut off.
        QVERIFY(notice->width() > notice->fontMetrics().horizontalAdvance(notice->text()));
        QCOMPARE(save->geometry(), saveBefore);
        QCOMPARE(accessibleName(notice), notice->text());

        QTest::mouseClick(notice, Qt::LeftButton);
        // The click must pass on exactly the address given to _show_update_available(), and only
        // once.
        QCOMPARE(w.openedUrls, QStringList{QStringLiteral("https://example.org/velmo")});
    }

    void saveSettingsWritesTheFile()
    {
        WindowFixture w;
        QVERIFY(w.show());
        QTest::mouseClick(stemButton(w, DRUMS), Qt::LeftButton);
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("save_settings_button")), Qt::LeftButton);
        // Stems are saved as a comma list without blanks. Vocals is on from the start and the
        // click adds drums. On failure the whole file is printed.
        const QByteArray saved = velmo::test::readFile(w.dir.filePath(SETTINGS_FILE_NAME));
        QVERIFY2(saved.contains("vocals,drums"), saved.constData());
    }

    void everyControlIsNamed()
    {
        WindowFixture w;
        QVERIFY(w.show());
        const QList<QPushButton*> buttons = w.root.findChildren<QPushButton*>();
        // Four stems, three presets, six others (save, open files, clear list, browse, start,
        // cancel) and the update notice. A new button anywhere in the window changes this sum,
        // which is a reminder to give it a name.
        QCOMPARE(buttons.size(), 4 + 3 + 6 + 1);
        for (QPushButton* button : buttons) {
            // The update notice is left out because its text is set when an update is shown;
            // updateNoticeTakesNoRoomUntilShown() checks its name.
            if (button != w.app->widgets()._update_button)
                QCOMPARE(accessibleName(button), button->text());
        }
        QCOMPARE(accessibleName(w.find<QLineEdit>(QStringLiteral("output_entry"))), QStringLiteral("Output folder"));
        // A choice reads out its item, and is named by the label that names it.
        for (const auto& [choice, name] : {std::pair{QStringLiteral("format_choice"), QStringLiteral("Output format")},
                                           std::pair{QStringLiteral("rate_choice"), QStringLiteral("Sample rate")}}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w.find<QComboBox>(choice));
            QCOMPARE(face->role(), QAccessible::ComboBox);
            QCOMPARE(face->text(QAccessible::Value), w.find<QComboBox>(choice)->currentText());
            // Asks which objects label this choice. There must be exactly one, and its text is the
            // name that is read out.
            const auto labels = face->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->text(QAccessible::Name), name);
        }
        QCOMPARE(accessibleName(w.app->widgets().progress_total_bar), QStringLiteral("Overall progress"));
        QCOMPARE(accessibleName(w.app->widgets().file_tree), QStringLiteral("File list"));

        // The status line reads out what it says, and says what it is.
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(w.app->widgets().progress_frame_label);
        QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Status"));
        w.app->widgets().progress_frame_label->setText(QStringLiteral("[1/2]  50%"));
        // The same interface is asked again after the text changed, so the name must come from the
        // label at that moment and not from a value fixed when the window was built.
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("[1/2]  50%"));

        // The toggles tell their state.
        QAccessibleInterface* vocals = QAccessible::queryAccessibleInterface(stemButton(w, VOCALS));
        QVERIFY(vocals->state().checkable && vocals->state().checked);
        QAccessibleInterface* drums = QAccessible::queryAccessibleInterface(stemButton(w, DRUMS));
        QVERIFY(drums->state().checkable && !drums->state().checked);
    }

    // The format and rate choices list the table's labels, the defaults chosen; with
    // the default every text reads as before, with another format the stem hint
    // names the files that will be written.
    void formatAndRateChoices_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<QString>("hint");
        QTest::newRow("default") << QStringLiteral("WAV 32-bit float") << QStringList{VOCALS}
                                 << QStringLiteral("vocals.wav + other.wav");
        QTest::newRow("WAV 16-bit") << QStringLiteral("WAV 16-bit") << QStringList{VOCALS, OTHER}
                                    << QStringLiteral("vocals.wav, other.wav, rest.wav (drums+bass)");
        // Only the file extension changes with the format. The bit depth does not show, so both
        // FLAC formats end in ".flac", and the rules for one, several or all stems stay as they
        // are for WAV.
        QTest::newRow("FLAC, one stem") << QStringLiteral("FLAC 24-bit") << QStringList{VOCALS}
                                        << QStringLiteral("vocals.flac + other.flac");
        QTest::newRow("FLAC, two stems") << QStringLiteral("FLAC 16-bit") << QStringList{VOCALS, DRUMS}
                                         << QStringLiteral("vocals.flac, drums.flac, other.flac (bass+other)");
        QTest::newRow("MP3, all four") << QStringLiteral("MP3 320 kbps") << QStringList{VOCALS, DRUMS, BASS, OTHER}
                                       << QStringLiteral("vocals.mp3, drums.mp3, bass.mp3, other.mp3");
    }
    void formatAndRateChoices()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, stems);
        QFETCH(QString, hint);
        WindowFixture w;
        QVERIFY(w.show());
        auto* formats = w.find<QComboBox>(QStringLiteral("format_choice"));
        auto* rates = w.find<QComboBox>(QStringLiteral("rate_choice"));
        QStringList labels;
        for (int i = 0; i < formats->count(); ++i)
            labels << formats->itemText(i);
        // The order counts as well as the labels: keysPickTheFormatAndRate() steps through this
        // list by position.
        QCOMPARE(labels, (QStringList{QStringLiteral("WAV 32-bit float"), QStringLiteral("WAV 24-bit"),
                                      QStringLiteral("WAV 16-bit"), QStringLiteral("FLAC 24-bit"),
                                      QStringLiteral("FLAC 16-bit"), QStringLiteral("MP3 320 kbps"),
                                      QStringLiteral("MP3 VBR (V0)")}));
        QCOMPARE(formats->currentText(), QStringLiteral("WAV 32-bit float"));
        QCOMPARE(rates->count(), 2);
        QCOMPARE(rates->itemText(0), QStringLiteral("44.1 kHz"));
        QCOMPARE(rates->itemText(1), QStringLiteral("Same as source"));
        QCOMPARE(rates->currentText(), QStringLiteral("44.1 kHz"));

        // Every stem is written, true or false, so the default selection cannot leak into a row.
        // The variables alone are enough, because the hint follows them without a button refresh.
        for (const QString& stem : STEMS)
            w.app->stem_var(stem) = stems.contains(stem);
        formats->setCurrentIndex(formats->findText(format));
        QCOMPARE(w.app->widgets().stem_hint->text(), hint);
        rates->setCurrentIndex(1);
        // The choice shows a label while the variable holds the table's short value for it, so
        // "FLAC 16-bit" is stored as "flac-16".
        QCOMPARE(w.app->format_var().value(), outputFormatLabelled(format)->value);
        QCOMPARE(w.app->rate_var().value(), QStringLiteral("source"));
        // The output hint is where the files go, whatever their format.
        QCOMPARE(w.app->widgets().output_hint->text(), QStringLiteral("<input_folder>/velmo/<songname>"));
    }

    // The keyboard alone picks a format and a rate: the arrow keys step through
    // the focused choice's items.
    void keysPickTheFormatAndRate()
    {
        WindowFixture w;
        QVERIFY(w.show());
        // A widget gets the keyboard focus only in an active window, so activation must be
        // requested and waited for before setFocus() and the focusWidget() check can work.
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        auto* formats = w.find<QComboBox>(QStringLiteral("format_choice"));
        formats->setFocus(Qt::TabFocusReason);
        // Three steps down from the default: WAV 32-bit float, WAV 24-bit, WAV 16-bit, FLAC
        // 24-bit. The later step up therefore lands on WAV 16-bit.
        QTest::keyClick(formats, Qt::Key_Down);
        QTest::keyClick(formats, Qt::Key_Down);
        QTest::keyClick(formats, Qt::Key_Down);
        QCOMPARE(w.app->format_var().value(), QStringLiteral("flac-24"));
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("vocals.flac + other.flac"));
        QTest::keyClick(formats, Qt::Key_Up);
        QCOMPARE(w.app->format_var().value(), QStringLiteral("wav-16"));
        // Tab leaves the format choice instead of changing its item, and the rate choice has to be
        // the next stop.
        QTest::keyClick(formats, Qt::Key_Tab);
        auto* rates = w.find<QComboBox>(QStringLiteral("rate_choice"));
        QCOMPARE(QApplication::focusWidget(), rates);
        QTest::keyClick(rates, Qt::Key_Down);
        QCOMPARE(w.app->rate_var().value(), QStringLiteral("source"));
    }

    // Saved choices come back; Save Settings writes the format and the rate once
    // they are not the defaults (a file Save Settings makes with the defaults is
    // the designed one), and keeps them in their place once the file has them.
    void formatAndRateInTheSettings()
    {
        WindowFixture w;
        QVERIFY(w.show());
        const QString path = w.dir.filePath(SETTINGS_FILE_NAME);
        auto* save = w.find<QPushButton>(QStringLiteral("save_settings_button"));
        QTest::mouseClick(save, Qt::LeftButton);
        // Compared byte for byte, including the blank after "output_dir =" and the empty last
        // line. There must be no format or rate line while both are at their defaults.
        QCOMPARE(
            velmo::test::readFile(path),
            QByteArray("[settings]\ncheck_updates = no\nstems = vocals\nquality = High (2.5x)\noutput_dir = \n\n"));

        w.app->_select_format(QStringLiteral("mp3-320"));
        w.app->_select_rate(QStringLiteral("source"));
        QTest::mouseClick(save, Qt::LeftButton);
        // Two values differ from the defaults now, so their lines are added after the existing
        // ones, format before rate.
        QCOMPARE(velmo::test::readFile(path),
                 QByteArray("[settings]\ncheck_updates = no\nstems = vocals\nquality = High (2.5x)\n"
                            "output_dir = \nformat = mp3-320\nrate = source\n\n"));
        // Back to the default format. As the file already has a format line, that line must be
        // rewritten to wav-f32; leaving it out would be wrong here, and so would keeping mp3-320.
        w.app->_select_format(QStringLiteral("wav-f32"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(velmo::test::readFile(path),
                 QByteArray("[settings]\ncheck_updates = no\nstems = vocals\nquality = High (2.5x)\n"
                            "output_dir = \nformat = wav-f32\nrate = source\n\n"));

        // Written by hand with key and value in capitals, to show that case does not matter on
        // reading and that the value comes out as "flac-16". Stems and quality are absent, so the
        // hint below shows the default vocals.
        QVERIFY(velmo::test::writeFile(path, "[settings]\nFORMAT = FLAC-16\nrate = source\n"));
        // A second window with a folder of its own, given the settings read from the first one's
        // file. The first fixture must stay alive, since its temporary folder holds that file.
        WindowFixture again([&](AppSeams& seams) { seams.settings = readStartSettings(path); });
        QVERIFY(again.show());
        QCOMPARE(again.app->format_var().value(), QStringLiteral("flac-16"));
        QCOMPARE(again.find<QComboBox>(QStringLiteral("format_choice"))->currentText(), QStringLiteral("FLAC 16-bit"));
        QCOMPARE(again.find<QComboBox>(QStringLiteral("rate_choice"))->currentText(), QStringLiteral("Same as source"));
        QCOMPARE(again.app->widgets().stem_hint->text(), QStringLiteral("vocals.flac + other.flac"));

        // Values Velmo does not know are ignored, as an unknown preset is.
        QVERIFY(velmo::test::writeFile(path, "[settings]\nformat = ogg\nrate = 48000\n"));
        WindowFixture unknown([&](AppSeams& seams) { seams.settings = readStartSettings(path); });
        QVERIFY(unknown.show());
        // Neither "ogg" nor "48000" is in the tables, so each setting falls back to its default by
        // itself: the value behind "WAV 32-bit float" and the one behind "44.1 kHz".
        QCOMPARE(unknown.app->format_var().value(), QStringLiteral("wav-f32"));
        QCOMPARE(unknown.app->rate_var().value(), QStringLiteral("44100"));
        QCOMPARE(unknown.app->widgets().stem_hint->text(), QStringLiteral("vocals.wav + other.wav"));
    }

    void keyboardReachesEveryControl()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        auto* save = w.find<QPushButton>(QStringLiteral("save_settings_button"));
        save->setFocus(Qt::TabFocusReason);

        QStringList order;
        // Records the focused widget, presses Tab and goes on until the focus is back at the save
        // button. order.isEmpty() lets the first round run although save has the focus then, and
        // the limit of 16 ends the loop if the focus never returns. A new control in the tab order
        // needs an entry in the list below and a higher limit.
        for (int i = 0; i < 16 && (order.isEmpty() || QApplication::focusWidget() != save); ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QStringList expected = {
            QStringLiteral("save_settings_button"),
            QStringLiteral("open_files_button"),
            QStringLiteral("clear_list_button"),
            QStringLiteral("file_tree"),
            QStringLiteral("stem_button_vocals"),
            QStringLiteral("stem_button_drums"),
            QStringLiteral("stem_button_bass"),
            QStringLiteral("stem_button_other"),
            QStringLiteral("quality_button_normal"),
            QStringLiteral("quality_button_high"),
            QStringLiteral("quality_button_ultra"),
            QStringLiteral("output_entry"),
            QStringLiteral("browse_button"),
            QStringLiteral("format_choice"),
            QStringLiteral("rate_choice"),
            QStringLiteral("btn_start"), // Cancel is disabled until a batch runs
        };
        QCOMPARE(order, expected);

        // Space presses the focused button.
        QPushButton* drums = stemButton(w, DRUMS);
        drums->setFocus(Qt::TabFocusReason);
        QTest::keyClick(drums, Qt::Key_Space);
        // Vocals was already on, so the key must add drums to the selection, not replace it.
        QCOMPARE(w.app->selectedStems(), (QStringList{VOCALS, DRUMS}));
        QPushButton* ultra = qualityButton(w, ULTRA);
        ultra->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ultra, Qt::Key_Space);
        QCOMPARE(w.app->quality_var().value(), ULTRA);
    }
};

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in a .cpp file, so the moc output has to be included here, after the definition.
QTEST_MAIN(TestSelectors)
#include "tst_ui_selectors.moc"
