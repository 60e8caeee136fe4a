// The seconds to finalise a song's four stems in each output format, and the native
// engine's separation of the same song at "Normal (1x)" to weigh them against:
//   velmo_formatbench encode SECONDS
//     -> "finalise_format_seconds_<format>[_48k|_one_at_a_time]: s" per format: the
//        four stems of a SECONDS-long song finalised as the batch finalises them, from a
//        44.1-kHz source (the model's rate), from a 48-kHz one at its own rate, and side
//        by side against one at a time; then "finalise_format_seconds: s", the slowest
//        format from the 44.1-kHz source
//   velmo_formatbench separate SECONDS TORCH_HOME NETWORKS
//     -> "finalise_format_separation_seconds: s", the native separator on the same song,
//        two shifts, the bag's networks on OpenVINO prepared into NETWORKS when missing
// The engine's stems are made once, as float WAVs of pink noise and tones (what a
// codec meets in music, not silence), and linked into the engine folder for every run.
#include "core/common/constants.h"
#include "core/output/placement.h"
#include "core/output/songconversion.h"
#include "core/output/stemcombination.h"
#include "core/run/songfinalisation.h"
#include "native/modelpreparation.h"
#include "native/nativeseparator.h"
#include "native/openvinonetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace velmo;

namespace {

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                       QStringLiteral("error"), QStringLiteral("-y")} +
                                               arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A stereo song of `seconds` at `rate` with a title and an artist.
bool makeSource(const QString& path, const QString& seconds, int rate)
{
    return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("anoisesrc=c=pink:a=0.2:r=%1:d=%2").arg(rate).arg(seconds), QStringLiteral("-ac"),
                      QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=Bench Song"),
                      QStringLiteral("-metadata"), QStringLiteral("artist=Bench Band"), QStringLiteral("-c:a"),
                      QStringLiteral("pcm_s16le"), path});
}

// A stem as an engine writes it: 32-bit float at the model's rate, noise and a tone of its own.
bool makeStem(const QString& path, const QString& seconds, int index)
{
    return runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=c=pink:a=0.15:r=%1:d=%2:s=%3").arg(SAMPLE_RATE).arg(seconds).arg(index + 1),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=f=%1:r=%2:d=%3").arg(110 * (index + 1)).arg(SAMPLE_RATE).arg(seconds),
         QStringLiteral("-filter_complex"), QStringLiteral("[0:a][1:a]amix=inputs=2:normalize=0"),
         QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), path});
}

QString valueName(const QString& value)
{
    return QString(value).replace(u'-', u'_');
}

class Bench {
public:
    Bench(QString stems, QString work) : m_stems(std::move(stems)), m_work(std::move(work)) {}

    // The four stems of `source` finalised in `format`; `parallel` encoders at once (0: the default).
    double finalise(const QString& source, const OutputFormat& format, OutputRate rate, int parallel = 0)
    {
        const QString base = QDir(m_work).filePath(QStringLiteral("run%1").arg(++m_runs));
        OutputFinalisation finalisation([] { return QStringLiteral("ffmpeg"); });
        BatchParams params;
        params.selected_stems = STEMS;
        params.output_dir = base;
        params.format = format;
        params.rate = rate;
        QElapsedTimer timer;
        timer.start();
        const SongOutput song = finalisation.plan(source, params);
        const qint64 planned = timer.nsecsElapsed();
        // The engine's stems, hard-linked in (a stem is moved or removed as the
        // engine's own file): their making is no part of the finalisation.
        QDir().mkpath(song.engineFolder);
        for (const QString& stem : STEMS)
            std::filesystem::create_hard_link(
                QFile::encodeName(QDir(m_stems).filePath(stemFileName(stem))).toStdString(),
                QFile::encodeName(QDir(song.engineFolder).filePath(stemFileName(stem))).toStdString());
        timer.restart();
        if (parallel > 0 && song.convertsStems())
            convertSong(song, QStringLiteral("ffmpeg"), {}, parallel);
        else
            finalisation.finalise(song, {});
        const double seconds = static_cast<double>(planned + timer.nsecsElapsed()) / 1e9;
        QDir(base).removeRecursively();
        return seconds;
    }

private:
    QString m_stems;
    QString m_work;
    int m_runs = 0;
};

int encode(const QString& seconds)
{
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("velmo-formatbench-XXXXXX")));
    const QString stems = work.filePath(QStringLiteral("stems"));
    const QString source = work.filePath(QStringLiteral("Song.wav"));
    const QString source48 = work.filePath(QStringLiteral("Song48.wav"));
    QDir().mkpath(stems);
    bool made = work.isValid() && makeSource(source, seconds, SAMPLE_RATE) && makeSource(source48, seconds, 48000);
    for (int i = 0; made && i < STEMS.size(); ++i)
        made = makeStem(QDir(stems).filePath(stemFileName(STEMS.at(i))), seconds, i);
    if (!made) {
        std::fprintf(stderr, "formatbench: cannot make a song of %s s\n", qPrintable(seconds));
        return 1;
    }
    Bench bench(stems, work.path());
    double slowest = 0;
    for (const OutputFormat& format : outputFormats()) {
        const QString name = QStringLiteral("finalise_format_seconds_") + valueName(format.value);
        const double seconds44 = bench.finalise(source, format, OutputRate::Model);
        slowest = std::max(slowest, seconds44);
        std::printf("%s: %.2f\n", qPrintable(name), seconds44);
        std::printf("%s_48k: %.2f\n", qPrintable(name), bench.finalise(source48, format, OutputRate::Source));
        if (!(format == defaultOutputFormat()))
            std::printf("%s_one_at_a_time: %.2f\n", qPrintable(name),
                        bench.finalise(source, format, OutputRate::Model, 1));
        std::fflush(stdout);
    }
    std::printf("finalise_format_seconds: %.2f\n", slowest);
    return 0;
}

int separate(const QString& seconds, const QString& torchHome, const QString& networks)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("Song.wav"));
    if (!work.isValid() || !makeSource(source, seconds, SAMPLE_RATE)) {
        std::fprintf(stderr, "formatbench: cannot make a song of %s s\n", qPrintable(seconds));
        return 1;
    }
    try {
        ModelPreparation::Setup setup;
        setup.torchHome = torchHome;
        setup.cacheDir = networks;
        ModelPreparation preparation(setup);
        NativeSeparator separator(
            OpenVinoNetwork::bag(preparation.prepare(), OpenVinoNetwork::Options{0, OpenVinoNetwork::Precision::F32,
                                                                                 preparation.compiledCacheDir()}));
        QElapsedTimer timer;
        timer.start();
        // "Normal (1x)": two shifts, every stem.
        separator.separate({source,
                            _get_demucs_dir(source, work.filePath(QStringLiteral("out"))),
                            shiftsForPreset(QStringLiteral("Normal (1x)")),
                            {},
                            {}},
                           {});
        std::printf("finalise_format_separation_seconds: %.1f\n", static_cast<double>(timer.nsecsElapsed()) / 1e9);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "formatbench: cannot separate: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"encode" && args.size() == 3)
        return encode(args.at(2));
    if (args.value(1) == u"separate" && args.size() == 5)
        return separate(args.at(2), args.at(3), args.at(4));
    std::fprintf(stderr, "usage: velmo_formatbench encode SECONDS | separate SECONDS TORCH_HOME NETWORKS\n");
    return 64;
}
