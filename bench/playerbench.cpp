// The player's figures:
//   player_waveform_seconds  from opening a 10-minute song of four lanes to its four
//                            lanes' first waveforms across the whole lane (the sketch,
//                            or the exact peaks where there is none), the worst over
//                            every format Velmo writes at 44.1 and 48 kHz, first open;
//                            and per format and rate the seconds to that first
//                            waveform and to the exact one, and opened again (the cache).
//                            The songs are made first (player_waveform_songs DIR), so
//                            that only the player is timed on the cores it is given.
//   player_ui_stall_ms       the UI thread's longest stall while the player opens that
//                            song, draws its waveforms, plays, seeks and solos (a 1 ms
//                            timer's longest gap, as ui_stall_ms measures the window's)
//   player_underruns         gaps heard in 15 s of a song played while a batch's engine
//                            keeps every core busy: the output's underruns, the mixer's
//                            starved callbacks and the silences recorded from the sink's
//                            monitor; beside the same with the engine's threads at the
//                            player's own priority (not yielding)
// Run under tests/player/run_sound.sh for the last two (a real sound server).
#include "core/run/batchsession.h"
#include "lanefiles.h"
#include "playback/peakcache.h"
#include "playback/peakscan.h"
#include "playback/playbackfactory.h"
#include "playback/songplayback.h"
#include "support/offlineapp.h"
#include "window/demucsapp.h"
#include "window/laneview.h"
#include "window/playerdialog.h"
#include "window/playerlauncher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace velmo;
using namespace velmo::test;

namespace {

constexpr int kRate = 44100;

// Runs the event loop until `done` holds, looking every millisecond.
void waitFor(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    loop.exec();
}

const QStringList kLaneNames = {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
                                QStringLiteral("other")};

FinishedSong tenMinuteSong(const QString& folder, const QString& format, qint64 seconds = 600)
{
    const qint64 frames = seconds * kRate;
    std::vector<Stereo> lanes;
    for (unsigned lane = 0; lane < 4; ++lane)
        lanes.push_back(noiseLane(frames, 100 + lane, 0.2f));
    return writeSong(folder, kLaneNames, lanes, kRate, laneFormat(format));
}

bool waveformsDone(const StemPlayer& player)
{
    for (int i = 0; i < player.laneCount(); ++i) {
        const auto peaks = player.lane(i).peaks;
        if (!peaks || !peaks->finished())
            return false;
    }
    return player.laneCount() > 0;
}

QString songFolder(const QString& songs, const LaneFormat& format, int rate)
{
    return QDir(songs).filePath(QStringLiteral("%1-%2").arg(format.name).arg(rate));
}

// The waveform songs: four lanes of 10 minutes in every format at both rates, made
// on every core, a lane's noise once for all of its files (and one rate's at a time,
// under 1 GB).
int waveformSongs(const QString& songs)
{
    struct Job {
        const Stereo* samples;
        QString path;
        LaneFormat format;
    };
    for (const int rate : {44100, 48000}) {
        std::vector<Stereo> noise;
        std::vector<Job> jobs;
        for (unsigned lane = 0; lane < 4; ++lane)
            noise.push_back(noiseLane(600 * qint64(rate), 100 + lane, 0.2f));
        for (const LaneFormat& format : laneFormats()) {
            const QString folder = songFolder(songs, format, rate);
            QDir().mkpath(folder);
            for (unsigned lane = 0; lane < 4; ++lane)
                jobs.push_back(
                    {&noise[lane], QDir(folder).filePath(kLaneNames.at(lane) + u'.' + format.extension), format});
        }
        std::atomic<size_t> taken{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> writers;
        for (int i = 0; i < std::max(1, QThread::idealThreadCount() / 2); ++i)
            writers.emplace_back([&] {
                for (size_t job = taken++; job < jobs.size(); job = taken++)
                    if (!writeLane(jobs[job].path, *jobs[job].samples, rate, jobs[job].format))
                        failed = true;
            });
        for (std::thread& writer : writers)
            writer.join();
        if (failed) {
            std::fprintf(stderr, "player_waveform_songs: ffmpeg could not write every lane\n");
            return 1;
        }
    }
    return 0;
}

bool lanesShow(const PlayerDialog& dialog, bool (LaneView::*shows)() const)
{
    for (const LaneView* view : dialog.lanes())
        if (!(view->*shows)())
            return false;
    return !dialog.lanes().isEmpty();
}

struct WaveformTimes {
    double across = 0; // every lane's first waveform across the whole lane
    double exact = 0;  // every lane's exact waveform to its end
    int lanePixels = 0;
    qsizetype sketched = 0; // the first lane's sketch's entries, in the end
};

// As a row opens it: the player in its window, shown, its views drawing what comes.
WaveformTimes secondsToWaveforms(const StemPlayerFactory& factory, const FinishedSong& song)
{
    QElapsedTimer timer;
    timer.start();
    PlayerDialog dialog(factory(song), {}, nullptr);
    dialog.show();
    WaveformTimes times;
    waitFor([&] { return lanesShow(dialog, &LaneView::showsWaveformAcross); });
    times.across = timer.nsecsElapsed() / 1e9;
    waitFor([&] { return lanesShow(dialog, &LaneView::showsWholeWaveform); });
    times.exact = timer.nsecsElapsed() / 1e9;
    times.sketched = dialog.player().lane(0).peaks->sketched();
    times.lanePixels = int(dialog.lanes().constFirst()->width() * dialog.devicePixelRatioF());
    return times;
}

int waveformSeconds(const QString& songs)
{
    double worst = 0;
    QString worstSong;
    int lanePixels = 0;
    // How far the sketches went: as far as the lanes are drawn, or further where
    // the sketch is done before the view is on screen (WAV).
    qsizetype fewestSketched = std::numeric_limits<qsizetype>::max();
    qsizetype mostSketched = 0;
    for (const int rate : {44100, 48000}) {
        for (const LaneFormat& format : laneFormats()) {
            const QString folder = songFolder(songs, format, rate);
            FinishedSong song{QDir(folder).filePath(QStringLiteral("../song.wav")), folder, {}};
            for (const QString& name : kLaneNames)
                song.files << QDir(folder).filePath(name + u'.' + format.extension);
            const StemPlayerFactory factory = songPlaybackFactory();
            const WaveformTimes first = secondsToWaveforms(factory, song);
            const QString name = QStringLiteral("%1_%2").arg(format.name).arg(rate);
            std::printf("player_waveform_first_seconds_%s: %.3f\n", qPrintable(name), first.across);
            std::printf("player_waveform_exact_seconds_%s: %.3f\n", qPrintable(name), first.exact);
            if (format.name == u"wav16" && rate == kRate)
                std::printf("player_waveform_cached_seconds: %.3f\n", secondsToWaveforms(factory, song).exact);
            if (first.across > worst) {
                worst = first.across;
                worstSong = name;
            }
            lanePixels = first.lanePixels;
            fewestSketched = std::min(fewestSketched, first.sketched);
            mostSketched = std::max(mostSketched, first.sketched);
            std::fflush(stdout);
        }
    }
    std::printf("player_waveform_seconds: %.3f\n", worst);
    std::printf("player_waveform_slowest: %s\n", qPrintable(worstSong));
    std::printf("player_waveform_lane_pixels: %d\n", lanePixels);
    std::printf("player_waveform_sketch_peaks: %lld to %lld of %lld\n", static_cast<long long>(fewestSketched),
                static_cast<long long>(mostSketched), static_cast<long long>(sketchSizeFor(600 * qint64(kRate))));
    std::printf("player_waveform_cpus: %d\n", QThread::idealThreadCount());
    return 0;
}

int uiStall(const QString& work)
{
    const FinishedSong song = tenMinuteSong(QDir(work).filePath(QStringLiteral("stall")), QStringLiteral("wav16"));
    qint64 worst = 0;
    const char* phase = "open";
    const char* worstPhase = "";
    // The window is up, as it is when a row opens the player.
    QWidget root;
    DemucsApp app(&root, test::offlineSeams(work));
    root.show();
    waitFor([&] { return root.isVisible(); });
    QElapsedTimer sinceTick;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sinceTick.nsecsElapsed() > worst) {
            worst = sinceTick.nsecsElapsed();
            worstPhase = phase;
        }
        sinceTick.restart();
    });
    sinceTick.start();
    probe.start(1);
    {
        // Opened as the window opens it.
        PlayerLauncher launcher(&root, songPlaybackFactory(), {});
        StemPlayer& player = launcher.open(song)->player();
        phase = "draw";
        waitFor([&] { return waveformsDone(player) && player.lengthFrames() > 0; });
        phase = "play";
        player.play();
        waitFor([&] { return player.position() > 2 * kRate || !player.outputProblem().isEmpty(); });
        phase = "seek";
        player.seek(300 * qint64(kRate));
        player.setSolo(1, true);
        waitFor([&] { return player.position() > 302 * qint64(kRate) || !player.outputProblem().isEmpty(); });
        player.pause();
        phase = "close";
        std::printf("player_ui_stall_sound: %s\n",
                    player.outputProblem().isEmpty() ? "played" : qPrintable(player.outputProblem()));
    }
    probe.stop();
    std::printf("player_ui_stall_ms: %.2f\n", worst / 1e6);
    std::printf("player_ui_stall_when: %s\n", worstPhase);
    return 0;
}

// An engine that keeps every core busy for as long as it is asked, with threads of
// its own as a real one has; started from the batch's worker they inherit its niceness.
class BusyEngine final : public Engine {
public:
    explicit BusyEngine(std::atomic<bool>& stop) : m_stop(stop) {}
    void separate(const EngineJob&, const EngineReports&) override { burn(m_stop); }
    static void burn(std::atomic<bool>& stop)
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < 2 * QThread::idealThreadCount(); ++i)
            threads.emplace_back([&stop] {
                volatile double x = 1.0;
                while (!stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool>& m_stop;
};

class QuietView final : public BatchView {
public:
    void setStatus(const QString&) override {}
    void setProgress(const QString&) override {}
    void setProgressValue(double) override {}
    void markFile(const FileRowRef&, const QString&) override {}
    void resetButtons() override {}
};

// Runs of at least 2 ms of exact silence in what the monitor heard between the
// stream's first sound and its last: a noise song never holds one.
int silencesHeard(const QString& recording)
{
    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    std::vector<float> heard(size_t(bytes.size()) / sizeof(float));
    std::memcpy(heard.data(), bytes.constData(), heard.size() * sizeof(float));
    const size_t frames = heard.size() / 2;
    size_t first = 0, last = frames;
    while (first < frames && heard[2 * first] == 0.0f)
        ++first;
    while (last > first && heard[2 * (last - 1)] == 0.0f)
        --last;
    int gaps = 0;
    size_t run = 0;
    for (size_t i = first; i < last; ++i) {
        run = heard[2 * i] == 0.0f && heard[2 * i + 1] == 0.0f ? run + 1 : 0;
        if (run == size_t(kRate / 500))
            ++gaps;
    }
    return gaps;
}

struct UnderrunFigures {
    quint64 underruns = 0;
    quint64 starved = 0;
    int silences = 0;
    bool realtime = false;
};

UnderrunFigures playBesideABusyEngine(const FinishedSong& song, const QString& recording, bool yielding)
{
    std::atomic<bool> stop{false};
    QObject postTarget;
    QuietView view;
    QTemporaryDir dir;
    BatchSession session([&stop] { return std::make_unique<BusyEngine>(stop); }, [] { return QString(); }, &postTarget,
                         &view, dir.filePath(QStringLiteral("error.log")));
    std::thread unyielding;
    if (yielding) {
        const QString source = dir.filePath(QStringLiteral("song.wav"));
        QFile(source).open(QIODevice::WriteOnly);
        session.start({{source, std::make_shared<FileRow>()}}, {{QStringLiteral("vocals")}, 2, dir.path()});
    } else {
        unyielding = std::thread([&stop] { BusyEngine::burn(stop); });
    }

    QProcess parec;
    parec.setStandardOutputFile(recording);
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--device=") + qEnvironmentVariable("VELMO_SOUND_MONITOR"),
                 QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    parec.waitForStarted();
    waitFor([&] { return QFile(recording).size() > 0; });

    UnderrunFigures figures;
    {
        SongPlayback player(song, std::make_shared<PeakCache>());
        waitFor([&] { return player.lanesKnown(); });
        player.play();
        waitFor([&] { return player.position() > 15 * kRate || !player.outputProblem().isEmpty(); });
        player.pause();
        figures = {player.underruns(), player.starvedCallbacks(), 0, player.audioRealtime()};
    }
    parec.terminate();
    parec.waitForFinished();
    stop = true;
    if (unyielding.joinable())
        unyielding.join();
    waitFor([&] { return !session.state().running; });
    figures.silences = silencesHeard(recording);
    return figures;
}

int underruns(const QString& work)
{
    if (qEnvironmentVariable("VELMO_SOUND_MONITOR").isEmpty()) {
        std::fprintf(stderr, "player_underruns needs a sound server: run under tests/player/run_sound.sh\n");
        return 2;
    }
    const FinishedSong song =
        tenMinuteSong(QDir(work).filePath(QStringLiteral("underruns")), QStringLiteral("wav16"), 40);
    for (const bool yielding : {true, false}) {
        const UnderrunFigures f =
            playBesideABusyEngine(song, QDir(work).filePath(QStringLiteral("heard.f32")), yielding);
        const char* suffix = yielding ? "" : "_unyielding";
        std::printf("player_underruns%s: %llu\n", suffix, static_cast<unsigned long long>(f.underruns + f.starved));
        std::printf("player_silences_heard%s: %d\n", suffix, f.silences);
        if (yielding)
            std::printf("player_audio_realtime: %d\n", f.realtime ? 1 : 0);
    }
    std::printf("player_underruns_cpus: %d\n", QThread::idealThreadCount());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QString figure = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString songs = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (figure == u"player_waveform_songs" && !songs.isEmpty())
        return waveformSongs(songs);
    if (figure == u"player_waveform_seconds" && !songs.isEmpty())
        return waveformSeconds(songs);
    if (figure == u"player_ui_stall_ms")
        return uiStall(work.path());
    if (figure == u"player_underruns")
        return underruns(work.path());
    std::fprintf(stderr, "usage: velmo_playerbench player_waveform_songs|player_waveform_seconds SONGS\n"
                         "       velmo_playerbench player_ui_stall_ms|player_underruns\n");
    return 2;
}
