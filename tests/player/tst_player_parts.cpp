// What the player builds on in the core: the batch's events reaching several
// listeners, the songs a batch finished by their source, the peaks a waveform is
// drawn from as they grow (a sketch of them first), and the times the player shows.
#include "core/player/finishedsongs.h"
#include "core/player/lanepeaks.h"
#include "core/presentation/playtime.h"
#include "core/run/batcheventsfanout.h"

#include <QTest>

#include <thread>

using namespace velmo;

namespace {

// Writes down every call it hears, with the listener's name.
class Recorder final : public BatchEvents {
public:
    Recorder(QString name, QStringList& heard) : m_name(std::move(name)), m_heard(heard) {}
    void batchStarted(const QStringList& files) override { note(QStringLiteral("started ") + files.join(u',')); }
    void batchProgress(double fraction, int left) override
    {
        note(QStringLiteral("progress %1 %2").arg(fraction).arg(left));
    }
    void batchEnded(const BatchOutcome& outcome) override { note(QStringLiteral("ended %1").arg(outcome.done)); }
    void fileStarted(int index, const QString& path) override
    {
        note(QStringLiteral("file %1 %2").arg(index).arg(path));
    }
    void fileProgress(int index, double fraction, double, const QString&) override
    {
        note(QStringLiteral("file %1 at %2").arg(index).arg(fraction));
    }
    void fileDone(int index, const QString& dir, const QStringList&) override
    {
        note(QStringLiteral("done %1 %2").arg(index).arg(dir));
    }
    void fileFailed(int index, const QString& kind, const QString&) override
    {
        note(QStringLiteral("failed %1 %2").arg(index).arg(kind));
    }

private:
    void note(const QString& what) { m_heard << m_name + u' ' + what; }
    QString m_name;
    QStringList& m_heard;
};

} // namespace

class PlayerParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyListenerHearsEveryEventInOrder()
    {
        QStringList heard;
        BatchEventsFanOut fanOut({std::make_shared<Recorder>(QStringLiteral("window"), heard), nullptr});
        fanOut.add(std::make_shared<Recorder>(QStringLiteral("desktop"), heard));
        fanOut.add(nullptr);
        fanOut.batchStarted({QStringLiteral("/a.wav")});
        fanOut.fileStarted(1, QStringLiteral("/a.wav"));
        fanOut.fileProgress(1, 0.5, 0.5, QString());
        fanOut.batchProgress(0.5, 1);
        fanOut.fileFailed(1, QStringLiteral("OSError"), QStringLiteral("gone"));
        fanOut.fileDone(1, QStringLiteral("/velmo/a"), {});
        fanOut.batchEnded({1, 0, false, QStringLiteral("/velmo/a")});
        const QStringList calls = {QStringLiteral("started /a.wav"),   QStringLiteral("file 1 /a.wav"),
                                   QStringLiteral("file 1 at 0.5"),    QStringLiteral("progress 0.5 1"),
                                   QStringLiteral("failed 1 OSError"), QStringLiteral("done 1 /velmo/a"),
                                   QStringLiteral("ended 1")};
        QStringList expected;
        for (const QString& call : calls)
            expected << QStringLiteral("window ") + call << QStringLiteral("desktop ") + call;
        QCOMPARE(heard, expected);
    }

    void finishedSongsAreTheLastBatchesResults()
    {
        FinishedSongs songs;
        const QString a = QStringLiteral("/music/a.wav");
        const QString b = QStringLiteral("/music/b.wav");
        songs.batchStarted({a, b});
        songs.fileStarted(1, a);
        songs.fileDone(1, QStringLiteral("/out/velmo/a"), {QStringLiteral("/out/velmo/a/vocals.wav")});
        songs.fileStarted(2, b);
        songs.fileFailed(2, QStringLiteral("OSError"), QString());
        QCOMPARE(songs.song(a)->folder, QStringLiteral("/out/velmo/a"));
        QCOMPARE(songs.song(a)->files, QStringList{QStringLiteral("/out/velmo/a/vocals.wav")});
        QCOMPARE(songs.song(a)->source, a);
        QVERIFY(!songs.song(b));

        // The next batch takes `a` up again: gone from its turn on, back with its new files.
        songs.batchStarted({b, a});
        songs.fileStarted(1, b);
        QVERIFY(songs.song(a));
        songs.fileStarted(2, a);
        QVERIFY(!songs.song(a));
        songs.fileDone(2, QStringLiteral("/else/velmo/a"), {QStringLiteral("/else/velmo/a/drums.flac")});
        QCOMPARE(songs.song(a)->folder, QStringLiteral("/else/velmo/a"));
        // An index the batch does not have names no song.
        songs.fileDone(7, QStringLiteral("/x"), {});
        QVERIFY(!songs.song(QString()));
    }

    void peaksGrowAsTheyArePublished()
    {
        LanePeaks peaks(1000, 256); // 4 peaks, the last of 232 frames
        QCOMPARE(peaks.size(), 4);
        peaks.append(-0.5f, 0.25f);
        peaks.append(-0.1f, 0.9f);
        QCOMPARE(peaks.ready(), 0);
        QCOMPARE(peaks.span(0, 4).high, 0.0f);
        peaks.publish();
        QCOMPARE(peaks.ready(), 2);
        QCOMPARE(peaks.span(0, 4).low, -0.5f);
        QCOMPARE(peaks.span(0, 4).high, 0.9f);
        QCOMPARE(peaks.span(1, 2).low, -0.1f);
        peaks.append(-1.0f, 1.0f);
        peaks.append(0.0f, 0.0f);
        peaks.append(-2.0f, 2.0f); // more than the file announced: cut
        QVERIFY(!peaks.finished());
        peaks.finish();
        QVERIFY(peaks.finished());
        QCOMPARE(peaks.ready(), 4);
        QCOMPARE(peaks.span(0, 100).low, -1.0f);
    }

    void peaksReadWhileTheyAreWritten()
    {
        // A reader sees only whole, published peaks while the worker appends.
        LanePeaks peaks(256 * 20000, 256);
        std::thread worker([&] {
            for (int i = 0; i < 20000; ++i) {
                peaks.append(-float(i), float(i));
                if (i % 64 == 0)
                    peaks.publish();
            }
            peaks.finish();
        });
        while (!peaks.finished()) {
            const qsizetype ready = peaks.ready();
            if (ready > 0)
                QCOMPARE(peaks.span(0, ready).high, float(ready - 1));
        }
        worker.join();
        QCOMPARE(peaks.span(0, peaks.size()).low, -19999.0f);
    }

    void aSketchStandsInBeyondTheExactPeaks()
    {
        // 64 peaks, a sketch of 8: entry j is peak 8j, as loud as j is far in.
        LanePeaks peaks(256 * 64, 256, 8);
        QCOMPARE(peaks.sketchSize(), 8);
        QCOMPARE(peaks.sketchPeak(3), 24);
        QVERIFY(!peaks.covers(1));
        const auto level = [](qsizetype entry) { return 0.1f * float(entry + 1); };
        // A first round of every other entry: peaks 0, 16, 32 and 48, each for the 16 from it.
        for (qsizetype entry = 0; entry < 8; entry += 2)
            peaks.setSketch(entry, -level(entry), level(entry));
        QCOMPARE(peaks.sketched(), 0);
        QCOMPARE(peaks.span(0, 64).high, 0.0f);
        peaks.publishSketch(2);
        QCOMPARE(peaks.sketched(), 4);
        QVERIFY(peaks.covers(64));
        QCOMPARE(peaks.span(0, 64).low, -level(6));
        QCOMPARE(peaks.span(20, 30).high, level(2));
        QCOMPARE(peaks.span(30, 33).high, level(4));
        // The second round fills in between; what was published stays as it was.
        for (qsizetype entry = 0; entry < 8; ++entry)
            peaks.setSketch(entry, -1.0f, entry % 2 ? level(entry) : 1.0f);
        peaks.publishSketch(1);
        QCOMPARE(peaks.sketched(), 8);
        QCOMPARE(peaks.span(20, 23).high, level(2));
        QCOMPARE(peaks.span(24, 30).high, level(3));
        QCOMPARE(peaks.span(0, 64).high, level(7));

        // The exact peaks, where they are in, and the sketch only beyond them.
        for (int i = 0; i < 30; ++i)
            peaks.append(-0.01f, 0.01f);
        peaks.publish();
        QCOMPARE(peaks.span(0, 30).high, 0.01f);
        QCOMPARE(peaks.span(20, 30).high, 0.01f);
        QCOMPARE(peaks.span(28, 33).high, level(4));
        QCOMPARE(peaks.span(29, 32).high, level(3));
        // A sketch is never the finished waveform.
        QVERIFY(!peaks.finished());
        for (int i = 30; i < 64; ++i)
            peaks.append(-0.02f, 0.02f);
        peaks.finish();
        QVERIFY(peaks.finished());
        QCOMPARE(peaks.span(0, 64).high, 0.02f);
    }

    void playTimes_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << 44100 << QStringLiteral("0:00");
        QTest::newRow("cut toward zero") << qint64(44100 * 7 + 44099) << 44100 << QStringLiteral("0:07");
        QTest::newRow("minutes") << qint64(48000 * 296) << 48000 << QStringLiteral("4:56");
        QTest::newRow("an hour on") << qint64(44100) * 3723 << 44100 << QStringLiteral("1:02:03");
        QTest::newRow("no rate yet") << qint64(1000) << 0 << QStringLiteral("0:00");
    }

    void playTimes()
    {
        QFETCH(qint64, frames);
        QFETCH(int, rate);
        QFETCH(QString, text);
        QCOMPARE(playTimeText(frames, rate), text);
    }

    void positionAgainstLength()
    {
        QCOMPARE(playPositionText(44100 * 83, 44100 * 296, 44100), QStringLiteral("1:23 of 4:56"));
    }
};

QTEST_APPLESS_MAIN(PlayerParts)
#include "tst_player_parts.moc"
