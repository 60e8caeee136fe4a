// Every output format at both rates, from what an engine writes to the files a
// user gets: ffmpeg and libsndfile open each one with its codec, bit depth, rate
// and length (exactly the source's at its own rate, MP3s gapless); every stem
// holds what the engine's stem held, in time; the stems and the one-stem
// complement carry the source's metadata and the mix of the rest stems holds
// their sum and none. The real ffmpeg and libsndfile, through the finalisation
// the batch runs; the engine's stems are made here, one tone per stem, so a stem
// that lands in the wrong file, early or late, or out of tune, shows.
#include "core/common/failure.h"
#include "core/output/partialoutputs.h"
#include "core/output/placement.h"
#include "core/output/songconversion.h"
#include "core/output/stemcombination.h"
#include "core/run/songfinalisation.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <thread>

using namespace velmo;
using namespace velmo::test;

namespace {

constexpr int SOURCE_RATE = 48000;
constexpr qint64 SOURCE_FRAMES = 48007;
// What an engine gives for such a source at 44.1 kHz: a few frames short of the
// source's length (44106.4 frames), so that resampling alone would miss it.
constexpr qint64 ENGINE_FRAMES = 44103;
constexpr double AMPLITUDE = 0.2;
// Where a tone's abrupt start and end leave the resampler's ringing: left out of comparisons.
constexpr qint64 EDGE_FRAMES = 3000;

const QMap<QString, double> TONES = {{QStringLiteral("vocals"), 440.0},
                                     {QStringLiteral("drums"), 660.0},
                                     {QStringLiteral("bass"), 110.0},
                                     {QStringLiteral("other"), 1500.0}};

// The tones of `stems`, summed, at `rate`: the right channel a quarter turn behind the left.
std::vector<float> tones(const QStringList& stems, int rate, qint64 frames, double amplitude = AMPLITUDE)
{
    std::vector<float> samples(static_cast<size_t>(frames) * 2, 0.0f);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double left = 0;
        double right = 0;
        for (const QString& stem : stems) {
            const double phase = 2 * std::numbers::pi * TONES.value(stem) * t;
            left += amplitude * std::sin(phase);
            right += amplitude * std::cos(phase);
        }
        samples[static_cast<size_t>(i) * 2] = static_cast<float>(left);
        samples[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(right);
    }
    return samples;
}

QByteArray infoEntry(const QByteArray& id, const QByteArray& text)
{
    return chunk(id, text + '\0');
}

// A WAV at `rate` of `frames` silent frames with text tags and a broadcast extension.
QByteArray sourceWav(int rate, qint64 frames, const QByteArray& info)
{
    const QByteArray fmt = le16(1) + le16(2) + le32(static_cast<quint32>(rate)) + le32(static_cast<quint32>(rate * 4)) +
                           le16(4) + le16(16);
    const QByteArray data(static_cast<qsizetype>(frames) * 4, '\0');
    QByteArray bext(602, '\0');
    bext.replace(0, 13, "A description");
    return riff(chunk("fmt ", fmt) + chunk("data", data) + chunk("LIST", "INFO" + info) + chunk("bext", bext));
}

const QByteArray SONG_INFO = infoEntry("INAM", "Caf\xc3\xa9 Song") + infoEntry("IART", "The Band") +
                             infoEntry("IPRD", "The Album") + infoEntry("ICRD", "2024") + infoEntry("IGNR", "Jazz") +
                             infoEntry("ICMT", "A comment") + infoEntry("ITRK", "7");
// ffmpeg's names for the INFO list's tags, as every format's tags read back.
const QMap<QString, QString> SONG_TAGS = {
    {QStringLiteral("title"), QStringLiteral("Caf\u00e9 Song")},
    {QStringLiteral("artist"), QStringLiteral("The Band")},
    {QStringLiteral("album"), QStringLiteral("The Album")},
    {QStringLiteral("date"), QStringLiteral("2024")},
    {QStringLiteral("genre"), QStringLiteral("Jazz")},
    {QStringLiteral("comment"), QStringLiteral("A comment")},
    {QStringLiteral("track"), QStringLiteral("7")},
};

// The engine's float WAVs for a song: every stem, or in a one-stem run the stem
// and everything else as "no_<stem>.wav".
void writeEngineStems(const SongOutput& song, const std::function<std::vector<float>(QString)>& of)
{
    QVERIFY(QDir().mkpath(song.engineFolder));
    QStringList names = STEMS;
    if (song.selectedStems.size() == 1)
        names = {song.selectedStems.first(), engineComplementStem(song.selectedStems.first())};
    for (const QString& name : names)
        QVERIFY(writeFile(QDir(song.engineFolder).filePath(stemFileName(name)), floatWav(of(name))));
}

struct Probed {
    QString codec;
    int rate = 0;
    int bits = 0;
    QJsonObject tags;
};

Probed probe(const QString& path)
{
    const ToolRun run =
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,bits_per_sample,bits_per_raw_sample:format_tags"),
                 QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject json = QJsonDocument::fromJson(run.output).object();
    const QJsonObject stream = json.value(QStringLiteral("streams")).toArray().at(0).toObject();
    Probed p;
    p.codec = stream.value(QStringLiteral("codec_name")).toString();
    p.rate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    // A PCM codec names its depth itself; FLAC in the raw sample's bits.
    p.bits = stream.value(QStringLiteral("bits_per_sample")).toInt();
    if (p.bits == 0)
        p.bits = stream.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
    p.tags = json.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    return p;
}

QString tag(const Probed& p, const QString& key)
{
    for (auto it = p.tags.constBegin(); it != p.tags.constEnd(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

// What ffmpeg decodes: stereo float frames at the file's own rate.
std::vector<float> decoded(const QString& path)
{
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                 QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-")});
    std::vector<float> samples(static_cast<size_t>(run.output.size()) / sizeof(float));
    std::memcpy(samples.data(), run.output.constData(), samples.size() * sizeof(float));
    return samples;
}

struct Opened {
    QString error;
    int format = 0;
    qint64 frames = 0;
    int rate = 0;
    int channels = 0;
    QString title;
    QString comment;
};

Opened openWithSndfile(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    Opened o;
    if (!file) {
        o.error = QString::fromLocal8Bit(sf_strerror(nullptr));
        return o;
    }
    o.format = info.format;
    o.frames = info.frames;
    o.rate = info.samplerate;
    o.channels = info.channels;
    o.title = QString::fromUtf8(sf_get_string(file, SF_STR_TITLE));
    o.comment = QString::fromUtf8(sf_get_string(file, SF_STR_COMMENT));
    sf_close(file);
    return o;
}

// The largest difference between two runs of stereo frames over their middle.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    const size_t end = std::min(a.size(), b.size());
    for (size_t i = EDGE_FRAMES * 2; i + EDGE_FRAMES * 2 < end; ++i)
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

// The difference's power against the expected's over their middle, as a ratio of amplitudes.
double relativeError(const std::vector<float>& got, const std::vector<float>& expected)
{
    double error = 0;
    double power = 0;
    const size_t end = std::min(got.size(), expected.size());
    for (size_t i = EDGE_FRAMES * 2; i + EDGE_FRAMES * 2 < end; ++i) {
        error += std::pow(static_cast<double>(got[i]) - expected[i], 2);
        power += std::pow(static_cast<double>(expected[i]), 2);
    }
    return power > 0 ? std::sqrt(error / power) : 1.0;
}

// What a format's files are, as the tools see them (not as the table says).
struct Expected {
    QString format;
    QString extension;
    QString codec;
    int bits;
    QList<int> sndfileMajors; // ffmpeg writes WAVs deeper than 16 bits in the extensible form
    int sndfileSubtype;
    double tolerance; // the largest sample difference; below 0: lossy, the relative error allowed
};

const QList<Expected> EXPECTED = {
    {QStringLiteral("wav-f32"),
     QStringLiteral(".wav"),
     QStringLiteral("pcm_f32le"),
     32,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX},
     SF_FORMAT_FLOAT,
     1e-6},
    {QStringLiteral("wav-24"),
     QStringLiteral(".wav"),
     QStringLiteral("pcm_s24le"),
     24,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX},
     SF_FORMAT_PCM_24,
     std::ldexp(1.0, -22)},
    {QStringLiteral("wav-16"),
     QStringLiteral(".wav"),
     QStringLiteral("pcm_s16le"),
     16,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX},
     SF_FORMAT_PCM_16,
     std::ldexp(3.0, -15)},
    {QStringLiteral("flac-24"),
     QStringLiteral(".flac"),
     QStringLiteral("flac"),
     24,
     {SF_FORMAT_FLAC},
     SF_FORMAT_PCM_24,
     std::ldexp(1.0, -22)},
    {QStringLiteral("flac-16"),
     QStringLiteral(".flac"),
     QStringLiteral("flac"),
     16,
     {SF_FORMAT_FLAC},
     SF_FORMAT_PCM_16,
     std::ldexp(3.0, -15)},
    {QStringLiteral("mp3-320"),
     QStringLiteral(".mp3"),
     QStringLiteral("mp3"),
     0,
     {SF_FORMAT_MPEG},
     SF_FORMAT_MPEG_LAYER_III,
     -0.05},
    {QStringLiteral("mp3-v0"),
     QStringLiteral(".mp3"),
     QStringLiteral("mp3"),
     0,
     {SF_FORMAT_MPEG},
     SF_FORMAT_MPEG_LAYER_III,
     -0.05},
};

OutputFinalisation realFinalisation()
{
    return OutputFinalisation([] { return QStringLiteral("ffmpeg"); });
}

BatchParams paramsFor(const QStringList& stems, const QString& format, OutputRate rate)
{
    BatchParams params;
    params.selected_stems = stems;
    params.format = outputFormatNamed(format).value();
    params.rate = rate;
    return params;
}

} // namespace

Q_DECLARE_METATYPE(velmo::OutputRate)

class TestOutputFormats : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_cases = 0;

    QString newFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_cases));
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    void everyFormatAtBothRates_data()
    {
        QTest::addColumn<int>("expected"); // into EXPECTED
        QTest::addColumn<OutputRate>("rate");
        QTest::addColumn<QStringList>("stems");
        const QList<QStringList> selections = {{QStringLiteral("drums")},
                                               {QStringLiteral("vocals"), QStringLiteral("other")}};
        for (int e = 0; e < EXPECTED.size(); ++e)
            for (OutputRate rate : OUTPUT_RATES)
                for (const QStringList& stems : selections)
                    QTest::addRow("%s at %s, %s", qPrintable(EXPECTED.at(e).format), qPrintable(outputRateValue(rate)),
                                  qPrintable(stems.join(u'+')))
                        << e << rate << stems;
    }
    void everyFormatAtBothRates()
    {
        QFETCH(int, expected);
        QFETCH(OutputRate, rate);
        QFETCH(QStringList, stems);
        const Expected& x = EXPECTED.at(expected);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        QVERIFY(writeFile(source, sourceWav(SOURCE_RATE, SOURCE_FRAMES, SONG_INFO)));

        OutputFinalisation finalisation = realFinalisation();
        const SongOutput song = finalisation.plan(source, paramsFor(stems, x.format, rate));
        const int fileRate = rate == OutputRate::Source ? SOURCE_RATE : 44100;
        const qint64 fileFrames = rate == OutputRate::Source ? SOURCE_FRAMES : ENGINE_FRAMES;
        QCOMPARE(song.sampleRate, fileRate);
        writeEngineStems(song, [&](const QString& name) {
            const QString stem = name.startsWith(QStringLiteral("no_")) ? name.mid(3) : name;
            return tones(name == stem ? QStringList{stem} : restStems({stem}), 44100, ENGINE_FRAMES);
        });
        finalisation.finalise(song, {});

        // The song's files and nothing else: no temporary file, no engine folder.
        const QStringList names = finalStemFiles(stems, x.extension);
        QStringList expectedFiles{QStringLiteral("Song.wav")};
        for (const QString& name : names)
            expectedFiles << QStringLiteral("velmo/Song/") + name;
        expectedFiles.sort();
        QCOMPARE(filesBelow(folder), expectedFiles);
        QCOMPARE(song.finalFiles(), names);

        const QString complement = complementName(stems, x.extension);
        for (const QString& name : names) {
            const QString path = QDir(song.finalFolder).filePath(name);
            const bool isMix = name == complement && stems.size() > 1;
            const Probed p = probe(path);
            QCOMPARE(p.codec, x.codec);
            QCOMPARE(p.rate, fileRate);
            if (x.bits)
                QCOMPARE(p.bits, x.bits);

            const Opened o = openWithSndfile(path);
            QVERIFY2(o.error.isEmpty(), qPrintable(name + u' ' + o.error));
            QVERIFY2(x.sndfileMajors.contains(o.format & SF_FORMAT_TYPEMASK), qPrintable(name));
            QCOMPARE(o.format & SF_FORMAT_SUBMASK, x.sndfileSubtype);
            QCOMPARE(o.rate, fileRate);
            QCOMPARE(o.channels, 2);
            // Exactly the source's length at its rate, the engine's at the model's:
            // for an MP3 its header's delay and padding give it back.
            QCOMPARE(o.frames, fileFrames);
            const std::vector<float> samples = decoded(path);
            QCOMPARE(static_cast<qint64>(samples.size() / 2), fileFrames);

            // The stem's own tone, or the rest's for the complement, where it was in time.
            const QString stem = QFileInfo(name).completeBaseName();
            const QStringList held = name == complement ? restStems(stems) : QStringList{stem};
            const std::vector<float> wanted = tones(held, fileRate, fileFrames);
            if (x.tolerance >= 0)
                QVERIFY2(maxDifference(samples, wanted) <= x.tolerance,
                         qPrintable(name + u' ' + QString::number(maxDifference(samples, wanted))));
            else
                QVERIFY2(relativeError(samples, wanted) <= -x.tolerance,
                         qPrintable(name + u' ' + QString::number(relativeError(samples, wanted))));

            // The source's tags with every stem and the engine's complement; none with the
            // mix. (The designed mix, in the default format, is ffmpeg's float mix, to which
            // ffmpeg itself copies the first rest stem's text tags; the source's chunks it
            // does not get, tst_stemcombination.)
            if (isMix && !song.convertsStems()) {
                QVERIFY(!chunkIds(readFile(path)).contains("bext"));
                continue;
            }
            QCOMPARE(o.title, isMix ? QString() : SONG_TAGS.value(QStringLiteral("title")));
            if (x.extension == u".wav") {
                // A WAV carries the source's chunks themselves, its broadcast extension
                // too (whose description and date ffmpeg reads as the comment and date).
                const QList<QByteArray> ids = chunkIds(readFile(path));
                QCOMPARE(ids.contains("bext"), !isMix);
                QCOMPARE(ids.contains("LIST"), !isMix);
                QCOMPARE(o.comment, isMix ? QString() : SONG_TAGS.value(QStringLiteral("comment")));
                for (const QString& key : {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
                                           QStringLiteral("genre"), QStringLiteral("track")})
                    QCOMPARE(tag(p, key), isMix ? QString() : SONG_TAGS.value(key));
            } else {
                for (auto it = SONG_TAGS.cbegin(); it != SONG_TAGS.cend(); ++it)
                    QCOMPARE(tag(p, it.key()), isMix ? QString() : it.value());
                // Which FLAC and MP3 have no place for.
                QCOMPARE(tag(p, QStringLiteral("time_reference")), QString());
                QCOMPARE(tag(p, QStringLiteral("description")), QString());
            }
        }
    }

    // The default format at the model's rate is what the designed steps make, byte
    // for byte: placement with the chunks, then the rename or the mix. So is the
    // source's rate when that is the model's.
    void theDefaultIsTheDesignedFiles_data()
    {
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<OutputRate>("rate");
        QTest::newRow("one stem") << QStringList{QStringLiteral("bass")} << OutputRate::Model;
        QTest::newRow("two stems") << QStringList{QStringLiteral("vocals"), QStringLiteral("drums")}
                                   << OutputRate::Model;
        QTest::newRow("three stems") << QStringList{QStringLiteral("vocals"), QStringLiteral("drums"),
                                                    QStringLiteral("other")}
                                     << OutputRate::Model;
        QTest::newRow("four stems") << STEMS << OutputRate::Model;
        QTest::newRow("two stems, the source's own 44.1 kHz")
            << QStringList{QStringLiteral("vocals"), QStringLiteral("other")} << OutputRate::Source;
    }
    void theDefaultIsTheDesignedFiles()
    {
        QFETCH(QStringList, stems);
        QFETCH(OutputRate, rate);
        QMap<QString, QByteArray> made[2];
        for (int designed = 0; designed < 2; ++designed) {
            const QString folder = newFolder();
            const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
            QVERIFY(writeFile(source, sourceWav(44100, ENGINE_FRAMES, SONG_INFO)));
            OutputFinalisation finalisation = realFinalisation();
            const SongOutput song = finalisation.plan(source, paramsFor(stems, QStringLiteral("wav-f32"), rate));
            QVERIFY(!song.convertsStems());
            writeEngineStems(song, [](const QString& name) {
                return randomSamples(static_cast<int>(ENGINE_FRAMES), static_cast<unsigned>(qHash(name)));
            });
            if (designed) {
                const QString finalDir = _move_to_final(_get_demucs_dir(source, {}), source, {});
                if (stems.size() == 1)
                    _rename_two_stems(finalDir, stems.first());
                else if (stems.size() < 4)
                    _merge_rest(finalDir, stems, [] { return QStringLiteral("ffmpeg"); });
            } else {
                finalisation.finalise(song, {});
            }
            for (const QString& name : filesBelow(folder))
                made[designed].insert(name, readFile(QDir(folder).filePath(name)));
        }
        QCOMPARE(made[0].keys(), made[1].keys());
        QCOMPARE(made[0].size(), stems.size() == 4 ? 5 : stems.size() + 2);
        for (auto it = made[0].cbegin(); it != made[0].cend(); ++it)
            QVERIFY2(it.value() == made[1].value(it.key()), qPrintable(it.key()));
    }

    // A source's rate the format cannot hold is refused before anything is written,
    // with a reason; any rate it can hold gives files of exactly that rate and length.
    void sourceRates_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("sourceRate");
        QTest::addColumn<bool>("taken");
        QTest::newRow("MP3 320 kbps, 96 kHz") << QStringLiteral("mp3-320") << 96000 << false;
        QTest::newRow("MP3 320 kbps, 22.05 kHz") << QStringLiteral("mp3-320") << 22050 << false;
        QTest::newRow("MP3 320 kbps, 32 kHz") << QStringLiteral("mp3-320") << 32000 << true;
        QTest::newRow("MP3 V0, 22.05 kHz") << QStringLiteral("mp3-v0") << 22050 << true;
        QTest::newRow("MP3 V0, 8 kHz") << QStringLiteral("mp3-v0") << 8000 << true;
        QTest::newRow("MP3 V0, 88.2 kHz") << QStringLiteral("mp3-v0") << 88200 << false;
        QTest::newRow("FLAC 24-bit, 96 kHz") << QStringLiteral("flac-24") << 96000 << true;
        QTest::newRow("FLAC 16-bit, 705.6 kHz") << QStringLiteral("flac-16") << 705600 << false;
        QTest::newRow("WAV 24-bit, 192 kHz") << QStringLiteral("wav-24") << 192000 << true;
        QTest::newRow("WAV 16-bit, 11.025 kHz") << QStringLiteral("wav-16") << 11025 << true;
    }
    void sourceRates()
    {
        QFETCH(QString, format);
        QFETCH(int, sourceRate);
        QFETCH(bool, taken);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        const qint64 frames = sourceRate / 4 + 3;
        QVERIFY(writeFile(source, sourceWav(sourceRate, frames, SONG_INFO)));
        OutputFinalisation finalisation = realFinalisation();
        const BatchParams params = paramsFor({QStringLiteral("vocals")}, format, OutputRate::Source);
        if (!taken) {
            try {
                finalisation.plan(source, params);
                QFAIL("the rate was taken");
            } catch (const Failure& failure) {
                QCOMPARE(failure.kind(), QStringLiteral("FormatError"));
                const QString label = outputFormatNamed(format)->label;
                QCOMPARE(failure.message(), QStringLiteral("%1 cannot hold the source's %2 Hz: choose \"44.1 kHz\" "
                                                           "or another format")
                                                .arg(label)
                                                .arg(sourceRate));
            }
            QCOMPARE(filesBelow(folder), QStringList{QStringLiteral("Song.wav")});
            return;
        }
        const SongOutput song = finalisation.plan(source, params);
        // A few frames more than the source's length: the files are cut to it.
        const qint64 engineFrames = frames * 44100 / sourceRate + 3;
        writeEngineStems(song, [&](const QString& name) {
            return tones({QStringLiteral("bass")}, 44100, engineFrames, name == u"vocals" ? 0.5 : 0.1);
        });
        finalisation.finalise(song, {});
        for (const QString& name : song.finalFiles()) {
            const Opened o = openWithSndfile(QDir(song.finalFolder).filePath(name));
            QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
            QCOMPARE(o.rate, sourceRate);
            QCOMPARE(o.frames, frames);
        }
    }

    // 16-bit files are reduced with triangular dither: a tone far below their last
    // bit still shows, as noise about it, within a bit and a half; 24-bit files
    // round without it. Either saturates at full scale, where the mix of the rest
    // stems (summed without scaling) goes beyond it, and never wraps round.
    void reductionToTheFormatsDepth_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("bits");
        QTest::newRow("WAV 16-bit") << QStringLiteral("wav-16") << 16;
        QTest::newRow("FLAC 16-bit") << QStringLiteral("flac-16") << 16;
        QTest::newRow("WAV 24-bit") << QStringLiteral("wav-24") << 24;
        QTest::newRow("FLAC 24-bit") << QStringLiteral("flac-24") << 24;
    }
    void reductionToTheFormatsDepth()
    {
        QFETCH(QString, format);
        QFETCH(int, bits);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        QVERIFY(writeFile(source, sourceWav(44100, ENGINE_FRAMES, {})));
        OutputFinalisation finalisation = realFinalisation();
        const SongOutput song = finalisation.plan(
            source, paramsFor({QStringLiteral("vocals"), QStringLiteral("drums")}, format, OutputRate::Model));
        // A third of the last 16-bit step; the rest stems two loud tones in phase.
        const double quiet = std::ldexp(1.0, -15) / 3;
        writeEngineStems(song, [&](const QString& name) {
            if (name == u"vocals")
                return tones({QStringLiteral("vocals")}, 44100, ENGINE_FRAMES, quiet);
            if (name == u"drums")
                return tones({QStringLiteral("drums")}, 44100, ENGINE_FRAMES);
            return tones({QStringLiteral("bass")}, 44100, ENGINE_FRAMES, 0.9);
        });
        finalisation.finalise(song, {});

        const double step = std::ldexp(1.0, 1 - bits);
        const std::vector<float> vocals = decoded(QDir(song.finalFolder).filePath(song.finalFiles().at(0)));
        const std::vector<float> wanted = tones({QStringLiteral("vocals")}, 44100, ENGINE_FRAMES, quiet);
        const double worst = maxDifference(vocals, wanted);
        if (bits == 16) {
            const qsizetype nonZero = std::count_if(vocals.begin(), vocals.end(), [](float v) { return v != 0; });
            QVERIFY2(nonZero > static_cast<qsizetype>(vocals.size() / 10), qPrintable(QString::number(nonZero)));
            QVERIFY2(worst <= 1.5 * step + 1e-9, qPrintable(QString::number(worst / step)));
        } else {
            QVERIFY2(worst <= step, qPrintable(QString::number(worst / step)));
        }

        const std::vector<float> mix = decoded(QDir(song.finalFolder).filePath(song.finalFiles().at(2)));
        const std::vector<float> sum = tones({QStringLiteral("bass")}, 44100, ENGINE_FRAMES, 1.8);
        QCOMPARE(mix.size(), sum.size());
        float loudest = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            if (std::abs(sum[i]) > 0.1)
                QVERIFY2(std::signbit(mix[i]) == std::signbit(sum[i]), qPrintable(QString::number(i)));
            loudest = std::max(loudest, std::abs(mix[i]));
        }
        QCOMPARE(loudest, 1.0f);
    }

    // A FLAC's, an MP3's and an AIFF's own tags go with the stems of the FLAC and
    // MP3 formats (the AIFF's author as the artist).
    void sourceTagsTravel_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("format");
        for (const QString& container : {QStringLiteral("flac"), QStringLiteral("mp3"), QStringLiteral("aiff")})
            for (const QString& format : {QStringLiteral("flac-16"), QStringLiteral("mp3-320")})
                QTest::addRow("%s into %s", qPrintable(container), qPrintable(format)) << container << format;
    }
    void sourceTagsTravel()
    {
        QFETCH(QString, container);
        QFETCH(QString, format);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.") + container);
        const QString artistKey = container == u"aiff" ? QStringLiteral("author") : QStringLiteral("artist");
        const ToolRun made =
            runTool(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=1"), QStringLiteral("-ac"),
                     QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=Their Song"),
                     QStringLiteral("-metadata"), artistKey + QStringLiteral("=Their Band"),
                     QStringLiteral("-metadata"), QStringLiteral("REPLAYGAIN_TRACK_GAIN=-7.5 dB"), source});
        QVERIFY2(made.exitCode == 0, made.errors.constData());

        OutputFinalisation finalisation = realFinalisation();
        const SongOutput song =
            finalisation.plan(source, paramsFor({QStringLiteral("bass")}, format, OutputRate::Model));
        writeEngineStems(song, [](const QString&) { return tones({QStringLiteral("bass")}, 44100, 44100); });
        finalisation.finalise(song, {});
        for (const QString& name : song.finalFiles()) {
            const Probed p = probe(QDir(song.finalFolder).filePath(name));
            QCOMPARE(tag(p, QStringLiteral("title")), QStringLiteral("Their Song"));
            QCOMPARE(tag(p, QStringLiteral("artist")), QStringLiteral("Their Band"));
            // The source's loudness is not the stem's.
            QCOMPARE(tag(p, QStringLiteral("replaygain_track_gain")), QString());
        }
    }

    // A tag that is not UTF-8 is carried as the Latin-1 older writers use, without
    // its control characters; one beyond the limits is dropped; the files are made
    // either way.
    void badTagsAreCarriedOrDropped_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("FLAC") << QStringLiteral("flac-24");
        QTest::newRow("MP3") << QStringLiteral("mp3-320");
    }
    void badTagsAreCarriedOrDropped()
    {
        QFETCH(QString, format);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        const QByteArray info = infoEntry("INAM", "Caf\xe9\x01 Song") + infoEntry("IART", "The Band") +
                                infoEntry("ICMT", QByteArray(MAX_TAG_VALUE_BYTES + 1, 'c'));
        QVERIFY(writeFile(source, sourceWav(44100, 44100, info)));
        OutputFinalisation finalisation = realFinalisation();
        const SongOutput song =
            finalisation.plan(source, paramsFor({QStringLiteral("vocals")}, format, OutputRate::Model));
        writeEngineStems(song, [](const QString&) { return tones({QStringLiteral("bass")}, 44100, 44100); });
        finalisation.finalise(song, {});
        const Probed p = probe(QDir(song.finalFolder).filePath(song.finalFiles().first()));
        QCOMPARE(tag(p, QStringLiteral("title")), QStringLiteral("Caf\u00e9 Song"));
        QCOMPARE(tag(p, QStringLiteral("artist")), QStringLiteral("The Band"));
        QCOMPARE(tag(p, QStringLiteral("comment")), QString());
    }

    // An encoder stopped by Cancel, or one that fails, leaves no file in the final
    // folder (nor the folder it made), replaces nothing there, and says why it
    // failed; the engine's stems are left to the record of unfinished outputs.
    // The encoder is a stand-in that writes part of its file and then waits (or fails).
    void stoppedOrFailedConversionLeavesNothing_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("cancelled") << false;
        QTest::newRow("failed") << true;
    }
    void stoppedOrFailedConversionLeavesNothing()
    {
        QFETCH(bool, fails);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        QVERIFY(writeFile(source, sourceWav(44100, 4410, SONG_INFO)));
        const QString encoder = QDir(folder).filePath(QStringLiteral("ffmpeg"));
        // The output is the last argument.
        QVERIFY(writeFile(encoder, QByteArray("#!/bin/sh\nfor out; do :; done\nprintf 'half a file' > \"$out\"\n") +
                                       (fails ? "echo 'Error opening output: No space left on device' >&2\nexit 1\n"
                                              : "exec sleep 600\n")));
        QVERIFY(QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        SongOutput song = songOutput(source, {}, {QStringLiteral("vocals"), QStringLiteral("drums")},
                                     *outputFormatNamed(QStringLiteral("flac-24")));
        writeEngineStems(song, [](const QString&) { return tones({QStringLiteral("bass")}, 44100, 4410); });
        const QStringList engineStems = QDir(song.engineFolder).entryList(QDir::Files);
        std::stop_source stop;
        std::optional<QString> failure;
        bool cancelled = false;
        std::thread worker([&] {
            try {
                convertSong(song, encoder, stop.get_token(), 3);
            } catch (const CancelledByUser&) {
                cancelled = true;
            } catch (const Failure& f) {
                failure = f.kind() + u' ' + f.message();
            }
        });
        if (!fails) {
            // Every encoder is under way, each with part of its file written.
            QTRY_COMPARE_WITH_TIMEOUT(QDir(song.finalFolder).entryList(QDir::Files | QDir::Hidden).size(), 3, 30000);
            stop.request_stop();
        }
        worker.join();
        if (fails) {
            QCOMPARE(failure.value_or(QString()),
                     QStringLiteral("EncodeError ffmpeg could not write vocals.flac: Error opening output: No space "
                                    "left on device"));
        } else {
            QVERIFY(cancelled);
        }
        QVERIFY2(!QFileInfo::exists(song.finalFolder), qPrintable(filesBelow(song.finalFolder).join(u' ')));
        QVERIFY(!QFileInfo::exists(QFileInfo(song.finalFolder).path()));
        QCOMPARE(QDir(song.engineFolder).entryList(QDir::Files), engineStems);
    }

    // An earlier run's files of the same names stay as they were until every new file is complete.
    void earlierFilesStayUntilTheNewAreComplete()
    {
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("Song.wav"));
        QVERIFY(writeFile(source, sourceWav(44100, 4410, SONG_INFO)));
        SongOutput song =
            songOutput(source, {}, {QStringLiteral("vocals")}, *outputFormatNamed(QStringLiteral("wav-16")));
        QVERIFY(QDir().mkpath(song.finalFolder));
        const QString earlier = QDir(song.finalFolder).filePath(QStringLiteral("vocals.wav"));
        QVERIFY(writeFile(earlier, "an earlier run's vocals"));
        QVERIFY(QDir().mkpath(song.engineFolder));
        // The engine's complement is missing: nothing can be made, nothing is replaced.
        QVERIFY(writeFile(QDir(song.engineFolder).filePath(QStringLiteral("vocals.wav")),
                          floatWav(tones({QStringLiteral("vocals")}, 44100, 4410))));
        QVERIFY_THROWS_EXCEPTION(Failure, convertSong(song, QStringLiteral("ffmpeg"), {}));
        QCOMPARE(readFile(earlier), QByteArray("an earlier run's vocals"));
        QCOMPARE(QDir(song.finalFolder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("vocals.wav")});

        QVERIFY(writeFile(QDir(song.engineFolder).filePath(QStringLiteral("no_vocals.wav")),
                          floatWav(tones({QStringLiteral("bass")}, 44100, 4410))));
        convertSong(song, QStringLiteral("ffmpeg"), {});
        QCOMPARE(openWithSndfile(earlier).frames, 4410);
        QCOMPARE(QDir(song.finalFolder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        QVERIFY(!QFileInfo::exists(song.engineFolder));
    }
};

QTEST_GUILESS_MAIN(TestOutputFormats)
#include "tst_outputformats.moc"
