// The complement "mix minus the selected stems": the source as the engines decode it
// (ffmpeg to 44.1 kHz, its first two channels, a mono one doubled) less the stems the
// song keeps, clamped as every stem is. Through the real finalisation and ffmpeg, from an
// engine folder such as either engine leaves: the native engine's selected stems alone,
// or a Python engine's every source, of which only the selection may reach the song.
#include "core/common/complement.h"
#include "core/model/knownmodels.h"
#include "core/output/stemcombination.h"
#include "core/run/songfinalisation.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace velmo;
using namespace velmo::test;

namespace {

// The source decoded as the native engine's decoder reads it, stereo interleaved.
std::vector<float> decodedAsTheEnginesDo(const QString& source, int channels)
{
    // No channel option is passed, so the raw stream keeps the file's own channel count and
    // `channels` must match it, or the frames below would be cut in the wrong places.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  source, QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"),
                  QStringLiteral("f32le"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("pipe:1")});
    // Reached too when ffmpeg cannot start or runs past a minute; the caller takes the empty
    // result as a failure.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const auto frames = static_cast<std::size_t>(bytes.size()) / sizeof(float) / static_cast<std::size_t>(channels);
    const auto* all = reinterpret_cast<const float*>(bytes.constData());
    std::vector<float> stereo(2 * frames);
    // With three channels, frame 2 takes samples 6 and 7 and skips 8; with one, both sides take
    // sample 2.
    for (std::size_t i = 0; i < frames; ++i) {
        stereo[2 * i] = all[i * static_cast<std::size_t>(channels)];
        stereo[2 * i + 1] = all[i * static_cast<std::size_t>(channels) + (channels == 1 ? 0 : 1)];
    }
    return stereo;
}

// Writes two seconds of tones through ffmpeg's aevalsrc; false when ffmpeg does not start, finish
// in time or succeed. Takes one to three channels, since any count above two gets the
// three-channel layout, which must agree with the number of expressions.
bool makeSource(const QString& path, int channels, int rate)
{
    // Each channel its own, loud enough that the complement reaches the clamp in places.
    QStringList expressions;
    // The second tone is 300, 370 or 440 Hz by channel, so swapped or mixed channels show. The two
    // amplitudes add up to 1.05, just over the 0.99 clamp.
    for (int c = 0; c < channels; ++c)
        expressions << QStringLiteral("0.6*sin(2*PI*220*t)+0.45*sin(2*PI*%1*t)").arg(300 + 70 * c);
    const QString layout = channels == 1   ? QStringLiteral("mono")
                           : channels == 2 ? QStringLiteral("stereo")
                                           : QStringLiteral("3.0");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=%1:s=%2:c=%3:d=2").arg(expressions.join(u'|')).arg(rate).arg(layout), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

} // namespace

class TestMinusComplement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void complementIsTheDecodedMixLessTheStems_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("everySource"); // a Python engine's folder
        QTest::addColumn<QString>("complement");
        const QStringList vocals{QStringLiteral("vocals")};
        QTest::newRow("vocals, native engine")
            << QStringLiteral("htdemucs_ft") << vocals << 2 << 44100 << false << QStringLiteral("other.wav");
        // The engine folder now holds its own other.wav as well, the very name the complement
        // takes; the sample comparison tells the two apart.
        QTest::newRow("vocals, Python engine")
            << QStringLiteral("htdemucs_ft") << vocals << 2 << 44100 << true << QStringLiteral("other.wav");
        // Here "other" is itself a selected stem and keeps other.wav, so the complement is called
        // rest.wav.
        QTest::newRow("vocals and other from a mono 48 kHz source")
            << QStringLiteral("htdemucs_ft") << QStringList{QStringLiteral("vocals"), QStringLiteral("other")} << 1
            << 48000 << false << QStringLiteral("rest.wav");
        QTest::newRow("guitar and piano of six, three channels")
            << QStringLiteral("htdemucs_6s") << QStringList{QStringLiteral("guitar"), QStringLiteral("piano")} << 3
            << 44100 << true << QStringLiteral("other.wav");
    }
    // No engine runs: noise stands for the stems, written where the plan expects an engine's
    // files. The expected complement is then worked out sample by sample from the decoded mix and
    // that same noise.
    void complementIsTheDecodedMixLessTheStems()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, selected);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(bool, everySource);
        QFETCH(QString, complement);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("song.flac"));
        QVERIFY(makeSource(source, channels, rate));
        const std::vector<float> mix = decodedAsTheEnginesDo(source, channels);
        QVERIFY(!mix.empty());
        // Frames per channel, since the mix is interleaved: the stems must be as long as the mix
        // for the subtraction to pair up samples.
        const int frames = static_cast<int>(mix.size() / 2);

        // Format and rate keep their defaults. The comparison below relies on 44.1 kHz files finer
        // than 16 bits, whose step of about 3e-5 is far above its tolerance.
        BatchParams params;
        params.selected_stems = selected;
        params.model = *modelNamed(model);
        params.complement = Complement::Minus;
        params.output_dir = dir.filePath(QStringLiteral("out"));
        OutputFinalisation finalisation([] { return QStringLiteral("ffmpeg"); });
        const SongOutput song = finalisation.plan(source, params);
        QCOMPARE(song.engineFolder, dir.filePath(QStringLiteral("out/") + model + QStringLiteral("/song")));
        QVERIFY(QDir().mkpath(song.engineFolder));
        std::map<QString, std::vector<float>> stems;
        unsigned seed = 1;
        for (const QString& stem : params.model.stems()) {
            if (!everySource && !selected.contains(stem))
                continue;
            // A new seed for each stem, so that subtracting the wrong one shows.
            stems[stem] = randomSamples(frames, ++seed);
            // Scaled before it is written, so the file and the expected values hold the same
            // samples.
            for (float& v : stems[stem])
                v *= 0.3F;
            QVERIFY(writeFile(QDir(song.engineFolder).filePath(stemFileName(stem)), floatWav(stems[stem])));
        }
        // Has to come before finalising, which leaves no engine folder to check.
        finalisation.refuseInvalidStems(song.engineFolder);
        finalisation.finalise(song, {});

        // The selection and its complement, nothing of the other stems, no engine folder.
        QStringList expected{QStringLiteral("velmo/song/") + complement};
        for (const QString& stem : selected)
            expected << QStringLiteral("velmo/song/") + stemFileName(stem);
        // The lists are compared in order, and the complement was put first.
        expected.sort();
        QCOMPARE(filesBelow(dir.filePath(QStringLiteral("out"))), expected);
        QCOMPARE(song.finalFiles().size(), selected.size() + 1);

        const std::vector<float> rest = readFloatSamples(QDir(song.finalFolder).filePath(complement));
        // Also keeps the loop below within `rest`, which it indexes by the mix's length.
        QCOMPARE(rest.size(), mix.size());
        int clamped = 0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            float expectedValue = mix[i];
            for (const QString& stem : selected)
                expectedValue -= stems[stem][i];
            // Counted before the clamp, after which no value exceeds 0.99.
            clamped += std::abs(expectedValue) > 0.99F ? 1 : 0;
            // Clamped once, after every stem is subtracted: 0.95 less -0.2 and 0.3 is 0.85, where
            // clamping after the first stem would give 0.69.
            expectedValue = std::clamp(expectedValue, -0.99F, 0.99F);
            QVERIFY2(std::abs(rest[i] - expectedValue) <= 1e-6F,
                     qPrintable(QStringLiteral("sample %1: %2 against %3").arg(i).arg(rest[i]).arg(expectedValue)));
        }
        QVERIFY2(clamped > 0, "the source never reached the clamp: the test shows nothing of it");
    }
};

QTEST_GUILESS_MAIN(TestMinusComplement)
#include "tst_minuscomplement.moc"
