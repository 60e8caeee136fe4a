// The player as a person meets it in the window, offscreen and with no sound
// output at all (PULSE_SERVER names a socket nobody listens on): a finished row
// opens it, its waveforms are drawn from the files' peaks (from a sketch of them
// until the exact ones come), it says that no sound can play and goes on working,
// a missing, unreadable or changed file says so on its lane, and every control is
// named and reached by the keyboard.
#include "core/run/childengine.h"
#include "lanefiles.h"
#include "playback/playbackfactory.h"
#include "support/testsupport.h"
#include "ui/windowfixture.h"
#include "window/laneview.h"
#include "window/playerdialog.h"
#include "window/positionbar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

using namespace velmo;
using namespace velmo::test;

namespace {

constexpr int kRate = 44100;
constexpr auto kNoSound = "No sound output is available.";

std::function<void(AppSeams&)> withPlayer(const QString& engineScript, QStringList* openedFolders = nullptr)
{
    return [=](AppSeams& seams) {
        seams.engineFactory = childEngineFactory({QStringLiteral(VELMO_STANDIN_ENGINE), engineScript});
        seams.player = songPlaybackFactory();
        seams.openFolder = [openedFolders](const QString& folder) {
            if (openedFolders)
                *openedFolders << folder;
        };
    };
}

// Every lane's peaks are in and its view has drawn them (the view hears of the last ones
// through a queued signal, after the peaks say they are finished).
bool peaksDone(const PlayerDialog& dialog)
{
    for (int i = 0; i < dialog.player().laneCount(); ++i) {
        const StemPlayer::Lane lane = dialog.player().lane(i);
        if (lane.problem.isEmpty() && !(lane.peaks && lane.peaks->finished() && i < dialog.lanes().size() &&
                                        dialog.lanes().at(i)->showsWholeWaveform()))
            return false;
    }
    return dialog.player().lengthFrames() > 0;
}

// Of each column of a lane's picture, how many pixels its stroke has.
QList<int> strokeHeights(const QImage& lane)
{
    QList<int> heights;
    const QColor background(QStringLiteral("#1F1F1F"));
    for (int x = 0; x < lane.width(); ++x) {
        int drawn = 0;
        for (int y = 0; y < lane.height(); ++y)
            if (lane.pixelColor(x, y) != background)
                ++drawn;
        heights << drawn;
    }
    return heights;
}

// Of each column of a lane's picture, whether its stroke is more than a line.
QList<bool> tallColumns(const QImage& lane, int height)
{
    QList<bool> tall;
    for (const int drawn : strokeHeights(lane))
        tall << (drawn > height / 4);
    return tall;
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class PlayerWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;

    QString script(const QString& text)
    {
        const QString path = m_work.filePath(QStringLiteral("engine%1.txt").arg(qHash(text)));
        writeFile(path, text.toUtf8());
        return path;
    }

    // A batch of one song to its "ok" through the stand-in engine: two stems and
    // the complement ffmpeg mixes from the other two, each a tone of 2 s.
    static bool finishSong(WindowFixture& w, const QString& song)
    {
        writeToneWav(song, 2.0);
        w.app->_on_drop({song});
        w.app->stem_var(QStringLiteral("drums")) = true;
        w.app->_start();
        return QTest::qWaitFor([&] { return w.app->widgets().file_tree->topLevelItem(0)->text(1) == u"ok"; }, 60000);
    }

private Q_SLOTS:
    void aFinishedRowOpensItsLanes_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("double-click") << QStringLiteral("double-click");
        QTest::newRow("Enter") << QStringLiteral("Enter");
        QTest::newRow("context menu") << QStringLiteral("menu");
    }

    void aFinishedRowOpensItsLanes()
    {
        QFETCH(QString, gesture);
        QStringList opened;
        WindowFixture w(withPlayer(script(QStringLiteral("layout 2\n")), &opened));
        QVERIFY(w.show());
        // A row that is not done opens nothing.
        w.app->_on_drop({w.dir.filePath(QStringLiteral("waiting.wav"))});
        QCOMPARE(w.app->openPlayer(0), nullptr);
        w.app->_clear_files();
        QVERIFY(finishSong(w, w.dir.filePath(QStringLiteral("song.wav"))));

        QTreeWidget* tree = w.app->widgets().file_tree;
        QTreeWidgetItem* row = tree->topLevelItem(0);
        const QRect cell = tree->visualItemRect(row);
        if (gesture == u"double-click") {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
        } else if (gesture == u"Enter") {
            tree->setFocus(Qt::TabFocusReason);
            tree->setCurrentItem(row);
            QTest::keyClick(tree, Qt::Key_Return);
        } else {
            QMetaObject::invokeMethod(tree, "customContextMenuRequested", Q_ARG(QPoint, cell.center()));
            auto* menu = tree->findChild<QMenu*>(QStringLiteral("file_menu"));
            QVERIFY(menu);
            QCOMPARE(menu->actions().size(), 2);
            QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Open folder"));
            menu->actions().at(1)->trigger();
            menu->actions().at(0)->trigger();
        }
        PlayerDialog* dialog = w.app->player().current();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
        const QString final = QDir(w.dir.path()).filePath(QStringLiteral("velmo/song"));
        QCOMPARE(dialog->player().song().folder, final);
        QStringList names;
        for (LaneView* lane : dialog->lanes())
            names << lane->accessibleName();
        // Each selected stem, then the complement.
        QCOMPARE(names, (QStringList{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("other")}));
        QTRY_VERIFY_WITH_TIMEOUT(peaksDone(*dialog), 20000);
        QCOMPARE(dialog->player().lengthFrames(), qint64(2 * kRate));

        // "Open folder" shows the song's folder.
        if (gesture == u"menu")
            QCOMPARE(opened, QStringList{final});
        opened.clear();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("open_folder_button")), Qt::LeftButton);
        QCOMPARE(opened, QStringList{final});

        // Opening the song again replaces the player; no two play at once.
        QPointer<PlayerDialog> first = dialog;
        QVERIFY(w.app->openPlayer(0));
        QVERIFY(first.isNull());
    }

    void waveformsDrawnWithoutSound()
    {
        // Lanes of 3 s: one sounds in its first half only, one in its second, one throughout.
        const qint64 frames = 3 * kRate;
        const auto firstHalf = [=](qint64 i) { return i >= frames / 2; };
        const auto secondHalf = [=](qint64 i) { return i < frames / 2; };
        const FinishedSong song = writeSong(
            m_work.filePath(QStringLiteral("velmo/drawn")),
            {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("guitar")},
            {noiseLane(frames, 1, 0.8f, firstHalf), noiseLane(frames, 2, 0.8f, secondHalf), noiseLane(frames, 3, 0.8f)},
            kRate, laneFormat(QStringLiteral("flac24")));
        QCOMPARE(song.files.size(), 3);
        PlayerDialog dialog(songPlaybackFactory()(song), {}, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(peaksDone(dialog), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.findChild<QLabel*>(QStringLiteral("output_line"))->text(),
                                  QString::fromLatin1(kNoSound), 20000);

        const QImage shot = dialog.grab().toImage();
        const QList<LaneView*> lanes = dialog.lanes();
        QCOMPARE(lanes.size(), 3);
        const auto expectTall = [](int lane, double at) { return lane == 2 || (lane == 0) == (at < 0.5); };
        for (int lane = 0; lane < 3; ++lane) {
            const QRect area(lanes[lane]->mapTo(&dialog, QPoint(0, 0)), lanes[lane]->size());
            const QList<bool> tall = tallColumns(shot.copy(area), area.height());
            int wrong = 0;
            for (int x = 0; x < tall.size(); ++x) {
                const double at = double(x) / tall.size();
                // The columns at the middle and at the playhead may go either way.
                if (std::abs(at - 0.5) < 0.02 || x < 3)
                    continue;
                wrong += tall[x] != expectTall(lane, at);
            }
            QVERIFY2(wrong == 0, qPrintable(QStringLiteral("lane %1: %2 columns drawn wrong").arg(lane).arg(wrong)));
        }

        // With nothing to play through, Play and seeking still answer and nothing breaks.
        QTest::keyClick(&dialog, Qt::Key_Space);
        QTRY_VERIFY(!dialog.player().isPlaying());
        auto* bar = dialog.findChild<PositionBar*>(QStringLiteral("position_bar"));
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key_End);
        QCOMPARE(dialog.player().position(), frames);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(dialog.player().position(), frames - 5 * kRate < 0 ? 0 : frames - 5 * kRate);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("output_line"))->text(), QString::fromLatin1(kNoSound));
    }

    void aSketchIsDrawnAcrossUntilTheExactPeaksReplaceIt()
    {
        // 600 peaks under 300 columns, and a sketch of one entry a column: loud in
        // the first half, quiet in the second. The exact peaks are the other way round.
        auto peaks = std::make_shared<LanePeaks>(600 * 256, 256, 300);
        LaneView view(QStringLiteral("vocals"), m_work.filePath(QStringLiteral("vocals.wav")), nullptr);
        view.resize(300, 44);
        view.setPeaks(peaks);
        QVERIFY(!view.showsWaveformAcross());
        const auto seen = [&](int from, int to, bool tall, bool drawn = true) {
            const QList<int> heights = strokeHeights(view.grab().toImage());
            int wrong = 0;
            for (int x = from; x < to; ++x)
                wrong += (heights[x] > view.height() / 4) != tall || (heights[x] > 0) != drawn;
            return wrong;
        };
        QCOMPARE(seen(0, 300, false, false), 0);
        const auto level = [](qsizetype column) { return column < 150 ? 0.9f : 0.01f; };

        // A first round of every other entry reaches across, at half the lane's resolution.
        for (qsizetype entry = 0; entry < 300; entry += 2)
            peaks->setSketch(entry, -level(entry), level(entry));
        peaks->publishSketch(2);
        view.refreshWaveform();
        QCOMPARE(seen(0, 150, true), 0);
        QCOMPARE(seen(150, 300, false), 0);
        QVERIFY(!view.showsWaveformAcross());
        for (qsizetype entry = 1; entry < 300; entry += 2)
            peaks->setSketch(entry, -level(entry), level(entry));
        peaks->publishSketch(1);
        view.refreshWaveform();
        QVERIFY(view.showsWaveformAcross());
        QVERIFY(!view.showsWholeWaveform());

        // The exact peaks take the columns they reach; the sketch keeps the rest.
        for (int peak = 0; peak < 300; ++peak)
            peaks->append(-0.01f, 0.01f);
        peaks->publish();
        view.refreshWaveform();
        QCOMPARE(seen(0, 300, false), 0);
        QVERIFY(!view.showsWholeWaveform());
        for (int peak = 300; peak < 600; ++peak)
            peaks->append(-0.9f, 0.9f);
        peaks->finish();
        view.refreshWaveform();
        QCOMPARE(seen(0, 150, false), 0);
        QCOMPARE(seen(150, 300, true), 0);
        QVERIFY(view.showsWaveformAcross());
        QVERIFY(view.showsWholeWaveform());

        // Only a view on screen tells the peaks how wide it draws them.
        QCOMPARE(peaks->columnsDrawn(), 0);
        view.show();
        QCOMPARE(peaks->columnsDrawn(), 300);
    }

    void filesThatCannotPlaySayWhy()
    {
        const QString folder = m_work.filePath(QStringLiteral("velmo/broken"));
        FinishedSong song = writeSong(folder, {QStringLiteral("vocals"), QStringLiteral("drums")},
                                      {noiseLane(kRate, 4, 0.5f), noiseLane(kRate, 5, 0.5f)}, kRate,
                                      laneFormat(QStringLiteral("wav16")));
        const QString garbage = QDir(folder).filePath(QStringLiteral("bass.wav"));
        writeFile(garbage, "RIFF this is no sound at all");
        song.files << garbage << QDir(folder).filePath(QStringLiteral("other.wav"));
        PlayerDialog dialog(songPlaybackFactory()(song), {}, nullptr);
        dialog.show();
        const QList<LaneView*> lanes = dialog.lanes();
        QTRY_VERIFY_WITH_TIMEOUT(peaksDone(dialog), 20000);
        QCOMPARE(lanes[0]->problem(), QString());
        QVERIFY2(lanes[2]->problem().startsWith(QStringLiteral("The file cannot be read")),
                 qPrintable(lanes[2]->problem()));
        QCOMPARE(lanes[3]->problem(), QStringLiteral("The file is missing."));
        // The screen reader hears it as the lane's state.
        QCOMPARE(accessible(lanes[3])->text(QAccessible::Description), QStringLiteral("The file is missing."));
        // The song is as long as the lanes that play.
        QCOMPARE(dialog.player().lengthFrames(), qint64(kRate));

        // Rewritten while the player has it open.
        QFile rewritten(song.files.at(1));
        QVERIFY(rewritten.open(QIODevice::Append));
        rewritten.write(QByteArray(4096, '\0'));
        rewritten.close();
        QTRY_VERIFY_WITH_TIMEOUT(lanes[1]->problem().startsWith(QStringLiteral("The file changed")), 20000);
        QCOMPARE(lanes[0]->problem(), QString());
        QFile::remove(song.files.at(0));
        QTRY_COMPARE_WITH_TIMEOUT(lanes[0]->problem(), QStringLiteral("The file is missing."), 20000);
    }

    void everyControlNamedAndReachedByKeys()
    {
        const FinishedSong song = writeSong(
            m_work.filePath(QStringLiteral("velmo/keys")), {QStringLiteral("vocals"), QStringLiteral("piano")},
            {noiseLane(2 * kRate, 6, 0.5f), noiseLane(2 * kRate, 7, 0.5f)}, kRate, laneFormat(QStringLiteral("mp3")));
        PlayerDialog dialog(songPlaybackFactory()(song), {}, nullptr);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(peaksDone(dialog), 20000);

        // Tab goes through every control in reading order, and comes round.
        QStringList order;
        QWidget* start = dialog.findChild<QWidget*>(QStringLiteral("play_button"));
        start->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 20 && (order.isEmpty() || QApplication::focusWidget() != start); ++i) {
            QWidget* focused = QApplication::focusWidget();
            order << accessible(focused)->text(QAccessible::Name);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QCOMPARE(order,
                 (QStringList{QStringLiteral("Play"), QStringLiteral("Position"), QStringLiteral("Solo vocals"),
                              QStringLiteral("Mute vocals"), QStringLiteral("vocals volume"), QStringLiteral("vocals"),
                              QStringLiteral("Solo piano"), QStringLiteral("Mute piano"),
                              QStringLiteral("piano volume"), QStringLiteral("piano"), QStringLiteral("Open folder")}));

        // Solo and mute by the keyboard, heard as the lane's state.
        LaneView* vocals = dialog.lanes().at(0);
        QAccessibleInterface* lane = accessible(vocals);
        QCOMPARE(lane->role(), QAccessible::Graphic);
        QCOMPARE(lane->text(QAccessible::Description), QString());
        auto* solo = dialog.findChild<QPushButton*>(QStringLiteral("solo_vocals"));
        solo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(solo, Qt::Key_Space);
        QVERIFY(dialog.player().lane(0).solo);
        QVERIFY(accessible(solo)->state().checked);
        auto* mute = dialog.findChild<QPushButton*>(QStringLiteral("mute_vocals"));
        mute->setFocus(Qt::TabFocusReason);
        QTest::keyClick(mute, Qt::Key_Return);
        QCOMPARE(lane->text(QAccessible::Description), QStringLiteral("solo, muted"));
        // The toggle action of assistive technology does what the key did.
        accessible(mute)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(lane->text(QAccessible::Description), QStringLiteral("solo"));

        // The playhead's position, when asked; the arrows on a lane seek too.
        QAccessibleInterface* position = accessible(dialog.findChild<PositionBar*>(QStringLiteral("position_bar")));
        QCOMPARE(position->role(), QAccessible::Slider);
        QCOMPARE(position->text(QAccessible::Value), QStringLiteral("0:00 of 0:02"));
        vocals->setFocus(Qt::TabFocusReason);
        QTest::keyClick(vocals, Qt::Key_End);
        QCOMPARE(position->text(QAccessible::Value), QStringLiteral("0:02 of 0:02"));
        QCOMPARE(position->valueInterface()->currentValue().toDouble(), 2.0);
        position->valueInterface()->setCurrentValue(1.0);
        QCOMPARE(dialog.player().position(), qint64(kRate));

        // Ctrl+C on a lane puts its file on the clipboard, as dragging it out gives it.
        QTest::keyClick(vocals, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(song.files.at(0))});
    }
};

QTEST_MAIN(PlayerWindow)
#include "tst_player_window.moc"
