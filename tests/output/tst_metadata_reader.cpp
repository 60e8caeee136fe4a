// An independent reader (Debian's ffprobe and ffmpeg) confirms that outputs
// with carried-over chunks are still valid audio with the same samples, and
// that it sees the source's tags in them.

#include "core/output/wavmetadata.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// A minimal ID3v2.3 tag holding one album frame.
QByteArray id3AlbumTag(const QByteArray& album)
{
    const QByteArray text = '\0' + album;
    const QByteArray frame = "TALB" + QByteArray(1, '\0') + QByteArray(1, '\0') + QByteArray(1, '\0') +
                             QByteArray(1, static_cast<char>(text.size())) + QByteArray(2, '\0') + text;
    return "ID3" + QByteArray("\x03\0\0", 3) + QByteArray(3, '\0') + QByteArray(1, static_cast<char>(frame.size())) +
           frame;
}

QJsonObject probeTags(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                 QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (run.exitCode != 0 || !run.errors.isEmpty())
        return {};
    return QJsonDocument::fromJson(run.output)
        .object()
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("tags"))
        .toObject();
}

// Every sample as ffmpeg decodes it, as raw 32-bit floats; empty when decoding reports anything.
QByteArray decodedSamples(const QString& path)
{
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                           QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    if (run.exitCode != 0 || !run.errors.isEmpty())
        return {};
    return run.output;
}

} // namespace

class TestMetadataReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outputsStayValidAndShowTheTags_data();
    void outputsStayValidAndShowTheTags();

private:
    QTemporaryDir m_dir;
};

void TestMetadataReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(), "Debian's ffmpeg is not installed");
}

void TestMetadataReader::outputsStayValidAndShowTheTags_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QVariantMap>("tags");

    // A source written by ffmpeg itself: broadcast extension and text tags.
    const QString byFfmpeg = m_dir.filePath(QStringLiteral("by ffmpeg.wav"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=0.3"), QStringLiteral("-ac"),
                      QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=Source Title"),
                      QStringLiteral("-metadata"), QStringLiteral("artist=Source Artist"), QStringLiteral("-metadata"),
                      QStringLiteral("description=Broadcast Note"), QStringLiteral("-write_bext"), QStringLiteral("1"),
                      byFfmpeg})
                 .exitCode,
             0);
    QTest::newRow("bext and INFO written by ffmpeg")
        << byFfmpeg
        << QVariantMap{{QStringLiteral("title"), QStringLiteral("Source Title")},
                       {QStringLiteral("artist"), QStringLiteral("Source Artist")},
                       {QStringLiteral("comment"), QStringLiteral("Broadcast Note")}};

    // Hand-made: an INFO list of odd length whose last entry has no pad byte.
    const QString oddList = m_dir.filePath(QStringLiteral("-hand 'made' \u00e9.WAV"));
    QVERIFY(writeFile(oddList, riff(pcmChunks() + chunk("LIST", "INFO" + chunk("INAM", QByteArray("Odd", 4)) + "IART" +
                                                                    le32(5) + QByteArray("Hand", 5)))));
    QTest::newRow("odd INFO list") << oddList
                                   << QVariantMap{{QStringLiteral("title"), QStringLiteral("Odd")},
                                                  {QStringLiteral("artist"), QStringLiteral("Hand")}};

    // ffmpeg shows ID3 tags only when a file has no other tags, hence a source of its own.
    const QString lateId3 = m_dir.filePath(QStringLiteral("late id3.wav"));
    QVERIFY(writeFile(lateId3, riff(pcmChunks()) + chunk("id3 ", id3AlbumTag("Album"))));
    QTest::newRow("ID3 tag after the declared end")
        << lateId3 << QVariantMap{{QStringLiteral("album"), QStringLiteral("Album")}};
}

void TestMetadataReader::outputsStayValidAndShowTheTags()
{
    QFETCH(QString, source);
    QFETCH(QVariantMap, tags);

    // An output like the engine's: 32-bit float stereo without tags of its own.
    const QString output = m_dir.filePath(QStringLiteral("vocals.wav"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.5"),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
                      QStringLiteral("-bitexact"), output})
                 .exitCode,
             0);
    const QByteArray samplesBefore = decodedSamples(output);
    QVERIFY(!samplesBefore.isEmpty());
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        QVERIFY(!probeTags(output).contains(it.key()));

    const std::optional<WavChunkList> chunks = _extract_wav_metadata(source);
    QVERIFY(chunks);
    _inject_wav_metadata(output, *chunks);

    QCOMPARE(decodedSamples(output), samplesBefore);
    const QJsonObject seen = probeTags(output);
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        QCOMPARE(seen.value(it.key()).toString(), it.value().toString());
}

QTEST_GUILESS_MAIN(TestMetadataReader)
#include "tst_metadata_reader.moc"
