// Every control does through assistive technology and the keyboard what a
// click does: the accessible actions of each button, the checked states a
// screen reader reads, the keyboard order, Enter and Space, the file list by
// keys, the focus ring and the progress bar's value. These use Qt's in-process
// accessibility interfaces; tests/atspi drives the running program through the
// accessibility bus.

#include "core/run/childengine.h"
#include "core/settings/settingsfile.h"
#include "support/testsupport.h"
#include "window/focusring.h"
#include "window/togglelook.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace velmo;
using velmo::test::WindowFixture;

namespace {

// Compared for exact equality with a pixel of a screenshot, so it has to change together with the
// colour the focus ring is drawn in.
const QColor ACCENT_COLOUR(0xF3, 0xE2, 0xD4);

// A batch that reaches 10% of its first pass and then waits to be cancelled.
const QByteArray WAITING_ENGINE = "err \\r 10%|\\r\nsleep 60000\n";

// The interface belongs to Qt's accessibility cache, so callers use it without deleting it.
QAccessibleInterface* face(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// An object without an action interface gives an empty list, the same answer as a control that
// offers nothing, so a comparison fails cleanly instead of dereferencing null.
QStringList actionsOf(QObject* object)
{
    QAccessibleInterface* iface = face(object);
    return iface && iface->actionInterface() ? iface->actionInterface()->actionNames() : QStringList();
}

// Dereferences both interfaces unchecked, so the object must have an action interface. The button
// tests look at actionsOf() first.
void perform(QObject* object, const QString& action)
{
    face(object)->actionInterface()->doAction(action);
}

// The stem and quality buttons by their text, as a screen reader names them.
QPushButton* toggleNamed(const WindowFixture& w, const QString& text)
{
    // Stems are looked up before presets. A text that names neither falls through to the second
    // lookup and gives null, so a misspelt test row shows up as a null button.
    if (QPushButton* stem = w.app->widgets()._stem_btns.value(text))
        return stem;
    return w.app->widgets()._quality_btns.value(text);
}

// What the selection says about a stem or quality button.
bool selectionHolds(const WindowFixture& w, const QString& text)
{
    // Several stems can be selected at once, so a stem is looked for in the list, while the
    // presets exclude one another and are compared with the single current value.
    if (w.app->widgets()._stem_btns.contains(text))
        return w.app->selectedStems().contains(text);
    return w.app->quality_var().value() == text;
}

// Every toggle's checked state as assistive technology reads it, next to
// what the selection holds.
QStringList checkedAsRead(const WindowFixture& w)
{
    // Goes through the buttons in the same order as checkedBySelection(), so the two lists can be
    // compared entry by entry. With drums and other selected they contain "drums on", "bass off"
    // and so on, and a mismatch names the button that is wrong.
    QStringList read;
    for (QPushButton* button : w.app->widgets()._stem_btns.values() + w.app->widgets()._quality_btns.values())
        read << button->text() + (face(button)->state().checked ? QStringLiteral(" on") : QStringLiteral(" off"));
    return read;
}

// The expected side of checkedAsRead(): the same buttons and wording, but the state comes from the
// app's selection instead of the accessibility interface.
QStringList checkedBySelection(const WindowFixture& w)
{
    QStringList held;
    for (QPushButton* button : w.app->widgets()._stem_btns.values() + w.app->widgets()._quality_btns.values())
        held << button->text() + (selectionHolds(w, button->text()) ? QStringLiteral(" on") : QStringLiteral(" off"));
    return held;
}

std::function<void(AppSeams&)> withWaitingEngine(const QString& scriptPath)
{
    return [scriptPath](AppSeams& seams) {
        seams.engineFactory = childEngineFactory({QStringLiteral(VELMO_STANDIN_ENGINE), scriptPath});
    };
}

// Walks the focus chain from `start`, noting the name of each focused widget before sending the
// key to it. The window must be active, since otherwise QApplication::focusWidget() can be null.
QStringList tabOrder(QWidget* start, Qt::Key key, int limit)
{
    QStringList order;
    start->setFocus(Qt::TabFocusReason);
    // The focus is on `start` when the loop begins, so the empty list lets the first step through;
    // after that, coming back to `start` ends the walk. The limit stops a chain that never returns
    // there.
    for (int i = 0; i < limit && (order.isEmpty() || QApplication::focusWidget() != start); ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    return order;
}

} // namespace

// Each test function builds its own windows, and a data-driven one does so again for every row, so
// no selection or file list carries over. Only the script folder is shared, and it lasts as long
// as the test object, so a running engine can still read its script.
class TestAccessibility : public QObject {
    Q_OBJECT

    QTemporaryDir m_scripts;

    // Writes the same content on every call, so tests can ask for the path in any order.
    QString waitingEngineScript()
    {
        const QString path = m_scripts.filePath(QStringLiteral("waiting.txt"));
        test::writeFile(path, WAITING_ENGINE);
        return path;
    }

private Q_SLOTS:
    // The rows hold only presses and no expected result: the window driven by the mouse supplies
    // that.
    void toggleActionDoesWhatAClickDoes_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::newRow("bass on") << QStringList{QStringLiteral("bass")};
        QTest::newRow("vocals off") << QStringList{QStringLiteral("vocals")};
        QTest::newRow("drums on and off") << QStringList{QStringLiteral("drums"), QStringLiteral("drums")};
        // Three presses are enough for four stems, because vocals is already selected in a new
        // window.
        QTest::newRow("all four") << QStringList{QStringLiteral("drums"), QStringLiteral("bass"),
                                                 QStringLiteral("other")};
        QTest::newRow("normal") << QStringList{QStringLiteral("Normal (1x)")};
        QTest::newRow("the selected preset stays") << QStringList{QStringLiteral("High (2.5x)")};
        QTest::newRow("ultra then normal") << QStringList{QStringLiteral("Ultra (5x)"), QStringLiteral("Normal (1x)")};
        // Pressing Ultra twice checks that a second press on the chosen preset does the same by
        // action as by mouse.
        QTest::newRow("mixed") << QStringList{QStringLiteral("other"), QStringLiteral("Ultra (5x)"),
                                              QStringLiteral("Ultra (5x)"), QStringLiteral("vocals")};
    }

    void toggleActionDoesWhatAClickDoes()
    {
        QFETCH(QStringList, presses);
        // Two separate windows get the same presses, one through accessible actions and one
        // through the mouse, and must end up alike.
        WindowFixture byAction;
        WindowFixture byMouse;
        QVERIFY(byAction.show() && byMouse.show());

        for (const QString& text : presses) {
            QPushButton* button = toggleNamed(byAction, text);
            // The toggle action has to come first in the list. value(0) gives an empty string when
            // there are no actions, so this fails without an out-of-range access.
            QCOMPARE(actionsOf(button).value(0), QAccessibleActionInterface::toggleAction());
            // Through the click's own path: one `clicked` per action.
            QSignalSpy clicks(button, &QAbstractButton::clicked);
            perform(button, QAccessibleActionInterface::toggleAction());
            QCOMPARE(clicks.count(), 1);
            QTest::mouseClick(toggleNamed(byMouse, text), Qt::LeftButton);
        }

        // Equal selections alone would not show that the buttons tell the truth, so each window's
        // checked states are also held against its own selection below.
        QCOMPARE(byAction.app->selectedStems(), byMouse.app->selectedStems());
        QCOMPARE(byAction.app->quality_var().value(), byMouse.app->quality_var().value());
        QCOMPARE(byAction.app->widgets().stem_hint->text(), byMouse.app->widgets().stem_hint->text());
        QCOMPARE(checkedAsRead(byAction), checkedBySelection(byAction));
        QCOMPARE(checkedAsRead(byMouse), checkedBySelection(byMouse));
    }

    // The toolkit's own "Toggle" flips a checkable button without a click; a
    // plain checkable button would therefore report a state the app never
    // chose. This is what the stem and quality buttons guard against.
    void plainCheckableButtonsToggleWithoutAClick()
    {
        QWidget parent;
        QPushButton plain(&parent);
        plain.setCheckable(true);
        ToggleButton guarded(&parent);
        QSignalSpy plainClicks(&plain, &QAbstractButton::clicked);
        QSignalSpy guardedClicks(&guarded, &QAbstractButton::clicked);

        // The same action goes to both buttons: the plain one changes state without a click, the
        // guarded one clicks without changing state.
        perform(&plain, QAccessibleActionInterface::toggleAction());
        perform(&guarded, QAccessibleActionInterface::toggleAction());
        QCOMPARE(plainClicks.count(), 0);
        QVERIFY(plain.isChecked());
        // Nobody answered the guarded button's click, so its state stays put.
        QCOMPARE(guardedClicks.count(), 1);
        QVERIFY(!guarded.isChecked());
    }

    void checkedStateIsTheSavedSelection()
    {
        // The hook writes the settings file into the app's folder while the window is being set
        // up, so the saved drums and other replace the usual vocals.
        WindowFixture w([](AppSeams& seams) {
            test::writeFile(QDir(seams.config.appDir).filePath(SETTINGS_FILE_NAME),
                            "[settings]\ncheck_updates = no\nstems = drums,other\nquality = Ultra (5x)\n");
        });
        QCOMPARE(w.app->selectedStems(), (QStringList{QStringLiteral("drums"), QStringLiteral("other")}));
        QCOMPARE(checkedAsRead(w), checkedBySelection(w));
        // Changes the selection from code, with no click involved. The selection now holds drums,
        // bass, other and Normal, and the buttons must read the same.
        w.app->_select_quality(QStringLiteral("Normal (1x)"));
        w.app->stem_var(QStringLiteral("bass")) = true;
        w.app->_update_stem_buttons();
        QCOMPARE(checkedAsRead(w), checkedBySelection(w));
    }

    void pressDoesWhatAClickDoes_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name : {"update_button", "save_settings_button", "open_files_button", "clear_list_button",
                                 "browse_button", "btn_start", "btn_cancel"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Each branch brings the window into a state where the button can act and sets `done` to a
    // check of the click's effect. A new row needs its own branch, because calling an empty
    // std::function throws.
    void pressDoesWhatAClickDoes()
    {
        QFETCH(QString, button);
        WindowFixture w(withWaitingEngine(waitingEngineScript()));
        QVERIFY(w.show());
        auto* target = w.find<QPushButton>(button);
        QVERIFY(target);
        const QString song = w.dir.filePath(QStringLiteral("song.wav"));

        // What each button needs before it can act, and what its click then does.
        std::function<bool()> done;
        if (button == QLatin1String("update_button")) {
            w.app->_show_update_available(QStringLiteral("1.2.0"), QStringLiteral("https://example.org/velmo"));
            done = [&] { return w.openedUrls == QStringList{QStringLiteral("https://example.org/velmo")}; };
        } else if (button == QLatin1String("save_settings_button")) {
            // Adds drums to the preselected vocals, so the text looked for in the settings file
            // can only come from a save made after this change.
            perform(toggleNamed(w, QStringLiteral("drums")), QAccessibleActionInterface::toggleAction());
            done = [&] { return test::readFile(w.dir.filePath(SETTINGS_FILE_NAME)).contains("vocals,drums"); };
        } else if (button == QLatin1String("open_files_button")) {
            // The fixture's file dialog answers with this list, and counting the dialogs shows
            // that the press opened exactly one.
            w.nextFiles = {song};
            done = [&] { return w.openDialogs == 1 && w.app->files() == QStringList{song}; };
        } else if (button == QLatin1String("clear_list_button")) {
            w.app->_on_drop(test::songPaths(3));
            done = [&] { return w.app->files().isEmpty() && w.app->widgets().file_tree->topLevelItemCount() == 0; };
        } else if (button == QLatin1String("browse_button")) {
            w.nextFolder = QStringLiteral("/music/out");
            done = [&] { return w.app->output_var().value() == QStringLiteral("/music/out"); };
        } else if (button == QLatin1String("btn_start")) {
            w.app->_on_drop({song});
            // The script's 10% applies to its first pass and appears in the row as 2%, so this
            // text shows that engine output has reached the list.
            done = [&] { return w.app->widgets().file_tree->topLevelItem(0)->text(1) == QStringLiteral("2%"); };
        } else if (button == QLatin1String("btn_cancel")) {
            // Nothing to cancel yet: Cancel offers no action.
            QCOMPARE(actionsOf(target), QStringList());
            w.app->_on_drop({song});
            // Cancel is enabled only while a batch runs. Waiting for 2% makes sure that the engine
            // has started and is now in its long sleep, so the batch cannot finish by itself
            // first.
            QTest::mouseClick(w.app->widgets().btn_start, Qt::LeftButton);
            QTRY_COMPARE(w.app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("2%"));
            done = [&] {
                return !w.app->run_state().running &&
                       w.app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled"));
            };
        }
        // The effect must not be there yet, or the check after the press would prove nothing.
        QVERIFY(!done());

        // An enabled push button offers exactly these two actions in this order. The stem and
        // preset buttons differ, as they offer toggle first.
        QCOMPARE(actionsOf(target), (QStringList{QAccessibleActionInterface::pressAction(),
                                                 QAccessibleActionInterface::setFocusAction()}));
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        perform(target, QAccessibleActionInterface::pressAction());
        // The click can arrive after doAction() has returned, and effects such as cancelling take
        // longer still, so both checks poll instead of comparing once.
        QTRY_COMPARE(clicks.count(), 1);
        QTRY_VERIFY(done());
    }

    void enterAndSpacePressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        // Qt has separate codes for the Return key of the main block and the Enter key of the
        // keypad, so each gets a row.
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void enterAndSpacePressTheFocusedButton()
    {
        QFETCH(int, key);
        WindowFixture w;
        QVERIFY(w.show());
        // Keyboard focus is only real in an active window, so the test waits for activation before
        // it sets focus or sends keys.
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));

        QPushButton* bass = toggleNamed(w, QStringLiteral("bass"));
        bass->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bass, Qt::Key(key));
        // Vocals was selected from the start, so pressing bass adds to it rather than replacing
        // it.
        QCOMPARE(w.app->selectedStems(), (QStringList{QStringLiteral("vocals"), QStringLiteral("bass")}));

        QPushButton* ultra = toggleNamed(w, QStringLiteral("Ultra (5x)"));
        ultra->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ultra, Qt::Key(key));
        QCOMPARE(w.app->quality_var().value(), QStringLiteral("Ultra (5x)"));
        QCOMPARE(checkedAsRead(w), checkedBySelection(w));

        // Set before the key press, because the dialog's answer is read during the click and the
        // file list is compared right after it.
        w.nextFiles = {QStringLiteral("/music/a.wav")};
        auto* open = w.find<QPushButton>(QStringLiteral("open_files_button"));
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key(key));
        QCOMPARE(w.app->files(), QStringList{QStringLiteral("/music/a.wav")});
    }

    // Reading order: the header (the update notice when shown, "Save
    // Settings"), the file section ("Open Files...", "Clear List", the list),
    // the stems, the presets, the output folder, "Browse...", the format and the
    // rate, Start, Cancel.
    void tabAndShiftTabFollowTheReadingOrder()
    {
        WindowFixture w(withWaitingEngine(waitingEngineScript()));
        QVERIFY(w.show());
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // Every control in the chain: the notice shown, a batch running so that Cancel is enabled.
        w.app->_show_update_available(QStringLiteral("1.2.0"), QStringLiteral("https://example.org/velmo"));
        w.app->_on_drop({w.dir.filePath(QStringLiteral("song.wav"))});
        // The batch must still be running during both walks, which is why the waiting engine is
        // used: once it ended, Cancel would be disabled and drop out of the chain.
        QTest::mouseClick(w.app->widgets().btn_start, Qt::LeftButton);
        QTRY_VERIFY(w.app->widgets().btn_cancel->isEnabled());

        const QStringList expected = {
            QStringLiteral("update_button"),       QStringLiteral("save_settings_button"),
            QStringLiteral("open_files_button"),   QStringLiteral("clear_list_button"),
            QStringLiteral("file_tree"),           QStringLiteral("stem_button_vocals"),
            QStringLiteral("stem_button_drums"),   QStringLiteral("stem_button_bass"),
            QStringLiteral("stem_button_other"),   QStringLiteral("quality_button_normal"),
            QStringLiteral("quality_button_high"), QStringLiteral("quality_button_ultra"),
            QStringLiteral("output_entry"),        QStringLiteral("browse_button"),
            QStringLiteral("format_choice"),       QStringLiteral("rate_choice"),
            QStringLiteral("btn_cancel"), // Start is disabled while the batch runs
        };
        // The limit of 20 is above the 17 expected names, so an additional control in the chain
        // shows up as a longer list instead of being cut off.
        QCOMPARE(tabOrder(w.app->widgets()._update_button, Qt::Key_Tab, 20), expected);

        // Backwards the walk also starts at the update button, then wraps to the end:
        // update_button, btn_cancel, rate_choice and so on down to save_settings_button.
        QStringList backwards = {expected.first()};
        for (qsizetype i = expected.size() - 1; i > 0; --i)
            backwards << expected.at(i);
        QCOMPARE(tabOrder(w.app->widgets()._update_button, Qt::Key_Backtab, 20), backwards);
    }

    // Follows five songs, 0 to 4, through two deletions. Each step relies on the selection and the
    // current row left by the one before, so the order of the keys matters.
    void fileListByKeys()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        w.app->_on_drop(test::songPaths(5));
        QTreeWidget* tree = w.app->widgets().file_tree;

        // Tab arrives on the first row; Space selects it.
        w.find<QPushButton>(QStringLiteral("clear_list_button"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tree);
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{tree->topLevelItem(0)});

        // The arrows move the selection, Shift widens it, End and Home jump.
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{tree->topLevelItem(1)});
        QTest::keyClick(tree, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(tree->selectedItems().size(), 2);
        // Rows 1 and 2 are selected here, so songs 1 and 2 go and songs 0, 3 and 4 stay.
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(w.app->files(), (QStringList{QStringLiteral("/music/song 0.wav"), QStringLiteral("/music/song 3.wav"),
                                              QStringLiteral("/music/song 4.wav")}));

        // The list now has three rows, so End lands on index 2, which is song 4, and Home on song
        // 0, the one Backspace then removes.
        QTest::keyClick(tree, Qt::Key_End);
        QCOMPARE(tree->currentItem(), tree->topLevelItem(2));
        QTest::keyClick(tree, Qt::Key_Home);
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
        QTest::keyClick(tree, Qt::Key_Backspace);
        QCOMPARE(w.app->files(),
                 (QStringList{QStringLiteral("/music/song 3.wav"), QStringLiteral("/music/song 4.wav")}));
    }

    // btn_cancel and update_button have no row, because in a new window the first is disabled and
    // the second appears only with an update notice.
    void focusRingSurroundsTheFocusedControl_data()
    {
        QTest::addColumn<QString>("control");
        for (const char* name :
             {"save_settings_button", "open_files_button", "file_tree", "stem_button_vocals", "stem_button_drums",
              "quality_button_high", "output_entry", "browse_button", "btn_start"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void focusRingSurroundsTheFocusedControl()
    {
        QFETCH(QString, control);
        WindowFixture w;
        QVERIFY(w.show());
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        auto* ring = w.find<FocusRing>(QStringLiteral("focus_ring"));
        auto* widget = w.find<QWidget>(control);
        QVERIFY(ring && widget);

        widget->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(ring->target(), widget);
        // The ring's geometry is in the root window's coordinates, so the control's corner is
        // mapped there first. A control at (100, 50) of 80 by 30 pixels needs a ring at (97, 47)
        // of 86 by 36.
        const QRect around(widget->mapTo(&w.root, QPoint(0, 0)), widget->size());
        QCOMPARE(ring->geometry(), around.adjusted(-3, -3, 3, 3));
        // Drawn in ACCENT halfway along the left edge, one pixel clear of the control.
        const QImage shot = w.root.grab().toImage();
        // With the control's left edge at 100 the ring's area begins at 97. Pixel 99 is the clear
        // gap, so pixel 98 is the one sampled.
        const QPoint onRing(around.left() - 2, around.center().y());
        QCOMPARE(shot.pixelColor(onRing), ACCENT_COLOUR);

        // Gone with the focus.
        widget->clearFocus();
        QTRY_VERIFY(!ring->isVisible());
    }

    // Sets the app's progress variable and reads the bar as a screen reader would, so it covers
    // the path from the variable to the accessible value.
    void progressBarTellsItsValue()
    {
        WindowFixture w;
        QVERIFY(w.show());
        w.app->progress_total_var() = 0.25;
        QAccessibleValueInterface* value = face(w.app->widgets().progress_total_bar)->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toInt(), 0);
        // Dividing by the maximum makes the check independent of the bar's scale, provided that it
        // is fine enough: 250 of 1000 gives 0.25, while a bar of 10 steps could only show 0.2 or
        // 0.3.
        const double shown = value->currentValue().toDouble() / value->maximumValue().toDouble();
        QCOMPARE(shown, 0.25);
        // A progress bar is read, not set: a request to change it changes nothing.
        value->setCurrentValue(value->maximumValue());
        QCOMPARE(value->currentValue().toDouble() / value->maximumValue().toDouble(), 0.25);
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAccessibility)
#include "tst_ui_accessibility.moc"
