// Times placement with metadata carry-over (_move_to_final) for a song whose
// four float32 stereo stems last 10 minutes against one whose stems last 10
// seconds, in one run, alternating the two so that both see the same machine.
// Carrying metadata over must not cost more for longer audio.
//
// Prints "NAME: value" lines:
//   finalise_long_short_ratio  median long time / median short time
//   finalise_long_ms           median time for the 10-minute song
//   finalise_short_ms          median time for the 10-second song

#include "core/common/constants.h"
#include "core/output/placement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmo;

namespace {

constexpr int ROUNDS = 15;

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
    process.setArguments(QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString sine(int frequency, int seconds)
{
    return QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3").arg(frequency).arg(seconds).arg(SAMPLE_RATE);
}

struct Song {
    QString source;
    QString demucsDir;
    QString finalDir;
};

// A 16-bit source with broadcast extension and text tags, and the engine
// folder with its four float32 stereo stems.
bool makeSong(const QString& folder, const QString& name, int seconds, Song& song)
{
    // Each song in a folder of its own, so that both do the same clean-up.
    if (!QDir().mkpath(folder))
        return false;
    song.source = QDir(folder).filePath(name + QStringLiteral(".wav"));
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine(220, seconds),
                 QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                 QStringLiteral("-metadata"), QStringLiteral("title=Benchmark Song"), QStringLiteral("-metadata"),
                 QStringLiteral("artist=Velmo"), QStringLiteral("-metadata"),
                 QStringLiteral("description=Carried over to every stem"), QStringLiteral("-write_bext"),
                 QStringLiteral("1"), song.source}))
        return false;
    song.demucsDir = _get_demucs_dir(song.source, {});
    if (!QDir().mkpath(song.demucsDir))
        return false;
    int frequency = 110;
    for (const QString& stem : STEMS) {
        if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine(frequency, seconds),
                     QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
                     QStringLiteral("-bitexact"), QDir(song.demucsDir).filePath(stem + QStringLiteral(".wav"))}))
            return false;
        frequency *= 2;
    }
    return true;
}

// Puts the placed stems back where the engine writes them, for the next round.
bool restore(const Song& song)
{
    if (!QDir().mkpath(song.demucsDir))
        return false;
    for (const QString& stem : STEMS) {
        const QString name = stem + QStringLiteral(".wav");
        if (!QDir().rename(QDir(song.finalDir).filePath(name), QDir(song.demucsDir).filePath(name)))
            return false;
    }
    return true;
}

double timedPlacement(Song& song)
{
    QElapsedTimer timer;
    timer.start();
    song.finalDir = _move_to_final(song.demucsDir, song.source, {});
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Song longSong;
    Song shortSong;
    if (!dir.isValid() || !makeSong(dir.filePath(QStringLiteral("long")), QStringLiteral("song"), 600, longSong) ||
        !makeSong(dir.filePath(QStringLiteral("short")), QStringLiteral("song"), 10, shortSong)) {
        std::fprintf(stderr, "bench_finalise: could not make the test songs with ffmpeg\n");
        return 1;
    }

    std::vector<double> longTimes;
    std::vector<double> shortTimes;
    for (int round = 0; round < ROUNDS; ++round) {
        if (round > 0 && (!restore(longSong) || !restore(shortSong))) {
            std::fprintf(stderr, "bench_finalise: could not put the stems back\n");
            return 1;
        }
        longTimes.push_back(timedPlacement(longSong));
        shortTimes.push_back(timedPlacement(shortSong));
    }

    const double longMs = median(longTimes);
    const double shortMs = median(shortTimes);
    std::printf("finalise_long_short_ratio: %.3f\n", longMs / shortMs);
    std::printf("finalise_long_ms: %.3f\n", longMs);
    std::printf("finalise_short_ms: %.3f\n", shortMs);
    return 0;
}
