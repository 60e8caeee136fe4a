// The player heard through a real sound server: run_sound.sh starts PulseAudio
// with a null sink in 32-bit float, so what the player plays reaches the sink's
// monitor sample for sample, and the test records that monitor with parec while
// it plays a song, seeks, solos a lane and mutes it. What was heard is then found
// in the lanes: the mix of the lanes that should sound, every lane at the same
// frame, from the seek's frame exactly after the seek, and the solo and the
// mute at the very same place in the song, so no lane drifted. Nothing here
// waits on a duration: each step waits for the playhead to pass a point.
#include "lanefiles.h"
#include "playback/peakcache.h"
#include "playback/playbackfactory.h"
#include "playback/songplayback.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace velmo;
using namespace velmo::test;

namespace {

constexpr int kRate = 44100;
constexpr qint64 kFrames = 9 * kRate;
constexpr qint64 kSeekTo = 5 * kRate + 777; // off any block's edge
constexpr int kWaitMs = 60000;

// The lanes mixed with these gains in the mixer's order of sums.
Stereo mixOf(const std::vector<Stereo>& lanes, const std::vector<float>& gains)
{
    Stereo mix(lanes.front().size(), 0.0f);
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        if (gains[lane] == 0.0f)
            continue;
        for (size_t i = 0; i < mix.size() && i < lanes[lane].size(); ++i)
            mix[i] += gains[lane] * lanes[lane][i];
    }
    return mix;
}

// Whether `heard` from frame `at` is `mix` from frame `from`, for `count` frames.
bool heardAs(const Stereo& heard, qint64 at, const Stereo& mix, qint64 from, qint64 count)
{
    if (at < 0 || from < 0 || 2 * (at + count) > qint64(heard.size()) || 2 * (from + count) > qint64(mix.size()))
        return false;
    for (qint64 i = 0; i < 2 * count; ++i)
        if (std::abs(heard[size_t(2 * at + i)] - mix[size_t(2 * from + i)]) > 1e-5f)
            return false;
    return true;
}

// The first frame of `heard` at which `mix` from `from` is heard for `count` frames.
std::optional<qint64> whereHeard(const Stereo& heard, const Stereo& mix, qint64 from, qint64 count)
{
    const qint64 frames = qint64(heard.size() / 2);
    for (qint64 at = 0; at + count <= frames; ++at)
        if (heardAs(heard, at, mix, from, count))
            return at;
    return std::nullopt;
}

// Where a stream that was started at `from` was first heard: the frame of the
// recording and the frame of the song. The server may join a new stream a few
// milliseconds into it (a null sink mixes it in from the block it renders next),
// but never earlier than its start and never out of step after that.
struct Heard {
    qint64 at = 0;
    qint64 frame = 0;
};
std::optional<Heard> streamHeard(const Stereo& heard, const Stereo& mix, qint64 from)
{
    constexpr qint64 joinedWithin = kRate / 100;
    const std::optional<qint64> at = whereHeard(heard, mix, from + joinedWithin, 4096);
    if (!at)
        return std::nullopt;
    Heard first{*at, from + joinedWithin};
    while (first.frame > 0 && heardAs(heard, first.at - 1, mix, first.frame - 1, 1)) {
        --first.at;
        --first.frame;
    }
    return first;
}

} // namespace

class PlayerSound : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;

private Q_SLOTS:
    void heardAsMixedAfterSeekSoloAndMute_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("WAV 32-bit float") << QStringLiteral("wavf32");
        QTest::newRow("FLAC 24") << QStringLiteral("flac24");
        QTest::newRow("MP3 320") << QStringLiteral("mp3");
    }

    void heardAsMixedAfterSeekSoloAndMute()
    {
        QFETCH(QString, format);
        const QString monitor = qEnvironmentVariable("VELMO_SOUND_MONITOR");
        QVERIFY2(!monitor.isEmpty(), "run under tests/player/run_sound.sh");
        const FinishedSong song =
            writeSong(m_work.filePath(QStringLiteral("velmo/") + format),
                      {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("other")},
                      {noiseLane(kFrames, 21, 0.2f), noiseLane(kFrames, 22, 0.2f), noiseLane(kFrames, 23, 0.2f)}, kRate,
                      laneFormat(format));
        QCOMPARE(song.files.size(), 3);
        // What each file holds, as read back: the reference for lossy files too.
        std::vector<Stereo> lanes;
        for (const QString& file : song.files)
            lanes.push_back(readLane(file));

        const QString recording = m_work.filePath(format + QStringLiteral(".f32"));
        QProcess parec;
        parec.setStandardOutputFile(recording);
        parec.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=") + monitor, QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                     QStringLiteral("--latency-msec=20")});
        QVERIFY(parec.waitForStarted());
        // Recording once the monitor's silence comes in.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(recording).size() > 0, kWaitMs);

        SongPlayback player(song, std::make_shared<PeakCache>());
        QTRY_VERIFY_WITH_TIMEOUT(player.lanesKnown(), kWaitMs);
        QCOMPARE(player.sampleRate(), kRate);
        QCOMPARE(player.outputProblem(), QString());
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2 * kRate, kWaitMs);
        player.seek(kSeekTo);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > kSeekTo + kRate / 2, kWaitMs);
        player.setSolo(1, true);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > kSeekTo + kRate, kWaitMs);
        player.setSolo(1, false);
        player.setMuted(1, true);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > kSeekTo + 3 * kRate / 2, kWaitMs);
        player.pause();
        // What was played before the pause reaches the monitor within the output's
        // buffer: half a second more of the monitor holds it.
        const qint64 atPause = QFile(recording).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFile(recording).size() > atPause + qint64(kRate / 2) * 8, kWaitMs);
        parec.terminate();
        QVERIFY(parec.waitForFinished(kWaitMs));

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        Stereo heard(size_t(bytes.size()) / sizeof(float));
        std::memcpy(heard.data(), bytes.constData(), heard.size() * sizeof(float));

        const Stereo all = mixOf(lanes, {1, 1, 1});
        const Stereo drumsAlone = mixOf(lanes, {0, 1, 0});
        const Stereo drumsMuted = mixOf(lanes, {1, 0, 1});
        // From the start: all three lanes, frame for frame, for a second.
        const std::optional<Heard> started = streamHeard(heard, all, 0);
        QVERIFY2(started, "the song's start was not heard as the mix of its lanes");
        QVERIFY(heardAs(heard, started->at, all, started->frame, kRate));
        // After the seek: the mix again, from the seek's frame on, not a frame before.
        const std::optional<Heard> resumed = streamHeard(heard, all, kSeekTo);
        QVERIFY2(resumed, "the mix from the seek's frame was not heard");
        QVERIFY2(resumed->frame >= kSeekTo, qPrintable(QString::number(resumed->frame - kSeekTo)));
        QVERIFY(resumed->at > started->at + kRate);
        QVERIFY(heardAs(heard, resumed->at, all, resumed->frame, kRate / 4));
        // Solo, then mute, heard at the place in the song the seek's stream is at:
        // the same offset between what was heard and the song, so nothing drifted.
        const qint64 offset = resumed->frame - resumed->at;
        const auto heardLater = [&](const Stereo& mix) {
            for (qint64 at = resumed->at; 2 * (at + 4096) <= qint64(heard.size()); at += 256)
                if (heardAs(heard, at, mix, at + offset, 4096))
                    return true;
            return false;
        };
        QVERIFY2(heardLater(drumsAlone), "the solo drums were not heard in step");
        QVERIFY2(heardLater(drumsMuted), "the mix without the muted drums was not heard in step");
        QCOMPARE(player.starvedCallbacks(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(PlayerSound)
#include "tst_player_sound.moc"
