// The playback layer's parts, without a sound output: every format Velmo writes
// read at its own rate, the peaks a waveform is drawn from (a sketch of them
// first, for a long lane, then the exact ones), the gains of solo, mute and
// volume, and the live mix of a 10-minute song, sample for sample in every lane
// after seeks, as the sound output's callback pulls it.
#include "lanefiles.h"
#include "playback/blockring.h"
#include "playback/lanefile.h"
#include "playback/lanegains.h"
#include "playback/lanemixer.h"
#include "playback/peakcache.h"
#include "playback/peakscan.h"
#include "playback/songplayback.h"
#include "playback/streamfeeder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace velmo;
using namespace velmo::test;

namespace {

// How far a format may move a sample: the step of its integers, nothing for floats.
float quantum(const QString& format)
{
    if (format.contains(QLatin1String("16")))
        return 1.0f / 32768;
    if (format.contains(QLatin1String("24")))
        return 1.0f / 8388608;
    return 0.0f;
}

double correlation(const Stereo& a, const Stereo& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

} // namespace

class Playback : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;

private Q_SLOTS:
    void everyFormatAtItsOwnRate_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rate");
        for (const LaneFormat& format : laneFormats())
            for (const int rate : {44100, 48000})
                QTest::newRow(qPrintable(format.name + QStringLiteral("@%1").arg(rate))) << format.name << rate;
    }

    void everyFormatAtItsOwnRate()
    {
        QFETCH(QString, format);
        QFETCH(int, rate);
        const qint64 frames = rate / 2;
        const Stereo source = noiseLane(frames, 11, 0.5f);
        const QString path =
            m_work.filePath(QStringLiteral("%1-%2.%3").arg(format).arg(rate).arg(laneFormat(format).extension));
        QVERIFY(writeLane(path, source, rate, laneFormat(format)));

        LaneFile file(path);
        QVERIFY2(file.ok(), qPrintable(file.problem()));
        QCOMPARE(file.sampleRate(), rate);
        QCOMPARE(file.channels(), 2);
        QCOMPARE(file.frames(), frames);
        Stereo read(size_t(2 * frames));
        QCOMPARE(file.readStereo(read.data(), frames), frames);
        if (format.startsWith(QLatin1String("mp3"))) {
            // Lossy, but in place: the encoder's delay and padding are gone.
            QVERIFY2(correlation(read, source) > 0.9, qPrintable(QString::number(correlation(read, source))));
        } else {
            float worst = 0;
            for (size_t i = 0; i < read.size(); ++i)
                worst = std::max(worst, std::abs(read[i] - source[i]));
            QVERIFY2(worst <= quantum(format), qPrintable(QString::number(worst)));
        }

        // The peaks are the extremes of what the file holds, peak by peak: first a
        // sketch across the whole file, round by round, before any exact peak; then
        // the exact ones, read from the start after the sketch's seeks.
        const auto exact = [&](qsizetype peak) {
            const auto first = read.begin() + peak * kFramesPerPeak * 2;
            const auto last = read.begin() + std::min<qint64>((peak + 1) * kFramesPerPeak, frames) * 2;
            const auto [low, high] = std::minmax_element(first, last);
            return LanePeaks::Span{*low, *high};
        };
        // Lossy: a seek may decode a frame from other frames than a read from the start.
        const float seekTolerance = format.startsWith(QLatin1String("mp3")) ? 0.05f : 0.0f;
        LaneFile again(path);
        LanePeaks peaks(again.frames(), kFramesPerPeak, 16);
        QList<qsizetype> sketchRounds;
        int exactPublished = 0;
        float sketchWorst = 0;
        const bool whole = computePeaks(again, peaks, {}, [&] {
            if (peaks.ready() == 0 && !peaks.finished()) {
                sketchRounds << peaks.sketched();
                // Each published entry is its own peak, and stands for the ones up to the next.
                const qsizetype stride = peaks.sketchSize() / peaks.sketched();
                for (qsizetype entry = 0; entry < peaks.sketchSize(); entry += stride) {
                    const qsizetype peak = peaks.sketchPeak(entry);
                    const qsizetype next =
                        entry + stride < peaks.sketchSize() ? peaks.sketchPeak(entry + stride) : peaks.size();
                    const LanePeaks::Span sketch = peaks.span(peak, next);
                    sketchWorst = std::max({sketchWorst, std::abs(sketch.low - exact(peak).low),
                                            std::abs(sketch.high - exact(peak).high)});
                }
            } else {
                ++exactPublished;
            }
        });
        QVERIFY(whole);
        QCOMPARE(sketchRounds, (QList<qsizetype>{2, 4, 8, 16}));
        QVERIFY2(sketchWorst <= seekTolerance, qPrintable(QString::number(sketchWorst)));
        QVERIFY(peaks.finished());
        QVERIFY(exactPublished >= 1);
        QCOMPARE(peaks.ready(), peaks.size());
        for (qsizetype peak = 0; peak < peaks.size(); ++peak) {
            QCOMPARE(peaks.span(peak, peak + 1).low, exact(peak).low);
            QCOMPARE(peaks.span(peak, peak + 1).high, exact(peak).high);
        }
    }

    void aSketchIsNoFinerThanTheLaneIsDrawn()
    {
        const QString path = m_work.filePath(QStringLiteral("drawn.flac"));
        QVERIFY(writeLane(path, noiseLane(44100, 31, 0.5f), 44100, laneFormat(QStringLiteral("flac16"))));
        LaneFile file(path);
        LanePeaks peaks(file.frames(), kFramesPerPeak, 64);
        QList<qsizetype> rounds;
        QVERIFY(computePeaks(file, peaks, {}, [&] {
            if (peaks.ready() == 0 && !peaks.finished())
                rounds << peaks.sketched();
            // The lane's view, shown after the first round, draws 12 columns.
            peaks.setColumnsDrawn(12);
        }));
        QCOMPARE(rounds, (QList<qsizetype>{8, 16}));
        QVERIFY(peaks.finished());
        QCOMPARE(peaks.ready(), peaks.size());
    }

    void aLongLaneIsSketchedBeforeItsExactPeaks()
    {
        // Long enough for a sketch, kept small: mono at 8 kHz, a little over 17 minutes.
        constexpr int rate = 8000;
        constexpr qint64 frames = qint64(1050) * rate;
        QVERIFY(sketchSizeFor(frames) > 0);
        const QString path = m_work.filePath(QStringLiteral("long.wav"));
        const Stereo mono = noiseLane(frames / 2, 21, 0.5f); // `frames` samples, of one channel
        QVERIFY(writeLane(path, mono, rate, laneFormat(QStringLiteral("wav16")), 1));
        const auto cache = std::make_shared<PeakCache>();
        SongPlayback player({path, m_work.path(), {path}}, cache);
        QTRY_VERIFY_WITH_TIMEOUT(player.lane(0).peaks && player.lane(0).peaks->finished(), 60000);
        const std::shared_ptr<const LanePeaks> peaks = player.lane(0).peaks;
        // The sketch came whole, and the exact peaks after it are what the cache keeps.
        QCOMPARE(peaks->sketched(), sketchSizeFor(frames));
        QCOMPARE(peaks->ready(), peaks->size());
        QTRY_VERIFY_WITH_TIMEOUT(cache->find(*fileIdentity(path)) == peaks, 10000);
    }

    void filesThatCannotBeRead()
    {
        LaneFile missing(m_work.filePath(QStringLiteral("nothing.wav")));
        QVERIFY(!missing.ok());
        QCOMPARE(missing.problem(), QStringLiteral("The file is missing."));
        const QString text = m_work.filePath(QStringLiteral("text.flac"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("fLaC but nothing after it");
        file.close();
        LaneFile unreadable(text);
        QVERIFY(!unreadable.ok());
        QVERIFY2(unreadable.problem().startsWith(QStringLiteral("The file cannot be read: ")),
                 qPrintable(unreadable.problem()));
    }

    void gains_data()
    {
        QTest::addColumn<std::vector<LaneControl>>("lanes");
        QTest::addColumn<std::vector<float>>("gains");
        const LaneControl plain;
        const LaneControl solo{true, false, 1.0, true};
        const LaneControl muted{false, true, 1.0, true};
        const LaneControl soloMuted{true, true, 1.0, true};
        const LaneControl half{false, false, 0.5, true};
        const LaneControl broken{true, false, 1.0, false};
        QTest::newRow("all sound") << std::vector{plain, plain, half} << std::vector{1.0f, 1.0f, 0.5f};
        QTest::newRow("solo") << std::vector{plain, solo, half} << std::vector{0.0f, 1.0f, 0.0f};
        QTest::newRow("two solo") << std::vector{solo, solo, plain} << std::vector{1.0f, 1.0f, 0.0f};
        QTest::newRow("mute") << std::vector{muted, plain, half} << std::vector{0.0f, 1.0f, 0.5f};
        QTest::newRow("muted solo is silent, still solo")
            << std::vector{soloMuted, plain, plain} << std::vector{0.0f, 0.0f, 0.0f};
        QTest::newRow("a lane that cannot play is no solo")
            << std::vector{broken, plain, half} << std::vector{0.0f, 1.0f, 0.5f};
    }

    void gains()
    {
        QFETCH(std::vector<LaneControl>, lanes);
        QFETCH(std::vector<float>, gains);
        QCOMPARE(laneGains(lanes), gains);
    }

    void tenMinutesMixedSampleExact()
    {
        // Four mono lanes of 10 minutes at 8 kHz, silent but for clicks at the same
        // frames in each, every lane its own height: any lane a frame off in the
        // mix, anywhere, shows as a wrong sum.
        constexpr int rate = 8000;
        constexpr qint64 frames = qint64(600) * rate;
        constexpr qint64 every = 7919;
        const float heights[4] = {0.05f, 0.1f, 0.2f, 0.4f};
        QStringList paths;
        for (int lane = 0; lane < 4; ++lane) {
            Stereo mono(size_t(frames), 0.0f);
            for (qint64 at = lane; at < frames; at += every)
                mono[size_t(at)] = heights[lane];
            paths << m_work.filePath(QStringLiteral("click%1.wav").arg(lane));
            QVERIFY(writeLane(paths.last(), mono, rate, laneFormat(QStringLiteral("wavf32")), 1));
        }
        // Lane l clicks at frames l, l + every, ...: the mix at frame f has lane l's click
        // when (f - l) % every == 0.
        const auto expected = [&](qint64 frame, const std::vector<float>& gains) {
            float sum = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (frame >= lane && (frame - lane) % every == 0)
                    sum += gains[size_t(lane)] * heights[lane];
            return sum;
        };

        BlockRing ring(16, 4, 2048);
        LaneMixer mixer(ring, frames);
        StreamFeeder feeder(paths, frames, ring, [](int) { QFAIL("no lane may fail"); });
        std::vector<float> out(2 * 2048);
        qint64 wrong = 0;
        qint64 heard = 0;
        // Plays `count` frames from `from` (all that is left when negative), as the output's callback pulls them.
        const auto play = [&](qint64 from, qint64 count, const std::vector<float>& gains) {
            for (int lane = 0; lane < 4; ++lane)
                mixer.setGain(lane, gains[size_t(lane)]);
            mixer.restart(feeder.seek(from), from);
            while (!mixer.prime())
                std::this_thread::yield();
            qint64 position = from;
            const qint64 end = count < 0 ? frames : std::min(frames, from + count);
            while (position < end) {
                // Whole blocks of the stream, as they come.
                while (ring.queued() == 0)
                    std::this_thread::yield();
                const qint64 got = mixer.mix(out.data(), std::min<qint64>(2048, end - position));
                QVERIFY(got > 0);
                for (qint64 i = 0; i < got; ++i) {
                    const float want = expected(position + i, gains);
                    wrong +=
                        std::abs(out[size_t(2 * i)] - want) > 1e-6f || out[size_t(2 * i)] != out[size_t(2 * i + 1)];
                }
                position += got;
                heard += got;
            }
            QCOMPARE(mixer.position(), end);
        };
        play(0, 3 * 60 * rate, {1, 1, 1, 1});
        play(400 * qint64(rate) + 1234, 30 * rate, {1, 1, 0, 1}); // a seek forward, off any block's edge
        play(17, 60 * rate, {0, 0.5f, 1, 0});                     // back, near the start
        play(frames - 5 * qint64(rate) - 3, -1, {1, 1, 1, 1});    // to the very end
        QCOMPARE(wrong, 0);
        QCOMPARE(mixer.silentFrames(), 0);
        QVERIFY(heard > 4 * 60 * rate);
        // At the end the callback gets nothing more, and says so.
        QCOMPARE(mixer.mix(out.data(), 2048), 0);
        QVERIFY(mixer.atEnd());
    }

    void aStreamThatFallsBehindGivesSilence()
    {
        // Nothing read yet: the callback gets silence, and the song does not move on.
        BlockRing ring(4, 1, 256);
        LaneMixer mixer(ring, 10000);
        mixer.restart(1, 500);
        std::vector<float> out(2 * 100, 1.0f);
        QCOMPARE(mixer.mix(out.data(), 100), 100);
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        QCOMPARE(mixer.position(), 500);
        QCOMPARE(mixer.silentFrames(), 100);
        QCOMPARE(mixer.starvedCallbacks(), quint64(1));
        QVERIFY(!mixer.atEnd());
    }
};

QTEST_GUILESS_MAIN(Playback)
#include "tst_playback.moc"
