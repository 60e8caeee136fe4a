// A whole batch run from the window as a person runs it, with the real Demucs
// engine (random weights): add a clip, pick the preset, type the output
// folder, press Start and wait for "Done!".

#include "core/run/childengine.h"
#include "support/testsupport.h"
#include "windowfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using velmo::test::WindowFixture;

// Drives one batch end to end through the window's own widgets: a generated tone file goes in by
// the open button, and the separated WAV files are looked for in the output folder. The steps
// depend on their order: list, preset, folder, start, wait, then the files on disk.
class TestBatchFromWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startRunsTheListToDone()
    {
        WindowFixture w(
            [](AppSeams& seams) { seams.engineFactory = childEngineFactory(velmo::test::engineLauncher()); });
        QVERIFY(w.show());
        const QString song = w.dir.filePath(QStringLiteral("Tone Song.wav"));
        QVERIFY(velmo::test::writeToneWav(song, 2.0));

        // Set before the click, because the fixture hands these paths back in place of a real open
        // dialog.
        w.nextFiles = {song};
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("open_files_button")), Qt::LeftButton);
        QCOMPARE(w.app->widgets().file_tree->topLevelItemCount(), 1);
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("quality_button_normal")), Qt::LeftButton);
        const QString out = w.dir.filePath(QStringLiteral("out"));
        QTest::keyClicks(w.find<QLineEdit>(QStringLiteral("output_entry")), out);
        QCOMPARE(w.app->widgets().output_hint->text(), out + QStringLiteral("/velmo/<songname>"));

        QTest::mouseClick(w.app->widgets().btn_start, Qt::LeftButton);
        // Checked with no wait, so the buttons must have swapped state by the time the click
        // returns.
        QVERIFY(!w.app->widgets().btn_start->isEnabled());
        QVERIFY(w.app->widgets().btn_cancel->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(w.app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!")),
                                 600000);
        // Polled as well, so the test does not depend on the row and the button changing in the
        // same event loop turn as the label.
        QTRY_COMPARE(w.app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("ok"));
        QTRY_VERIFY(w.app->widgets().btn_start->isEnabled());
        QVERIFY(!w.app->widgets().btn_cancel->isEnabled());
        QCOMPARE(w.app->widgets().progress_total_bar->value(), w.app->widgets().progress_total_bar->maximum());

        // "vocals" alone: the stem and its complement, as the hint promised.
        QCOMPARE(w.app->widgets().stem_hint->text(), QStringLiteral("vocals.wav + other.wav"));
        // The folder takes the song's name without its extension: "Tone Song.wav" gives "Tone
        // Song".
        const QDir final(out + QStringLiteral("/velmo/Tone Song"));
        QCOMPARE(final.entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        // A minimal WAV header takes 44 bytes, so a file that passes holds more than that.
        QVERIFY(QFileInfo(final.filePath(QStringLiteral("vocals.wav"))).size() > 44);
    }
};

QTEST_MAIN(TestBatchFromWindow)
#include "tst_ui_batch_engine.moc"
