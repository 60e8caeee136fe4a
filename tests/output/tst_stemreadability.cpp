// Whatever chunks a source WAV carries, the stems Velmo places open in ffmpeg and
// in libsndfile, and the rest stems' mix succeeds: a chunk too short for its id
// stays behind, every well-formed one travels. The stems are float WAVs as the
// engines write them; placement and the mix run as in a batch, with the real ffmpeg.
#include "core/output/placement.h"
#include "core/output/riffchunks.h"
#include "core/output/stemcombination.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

using namespace velmo;
using namespace velmo::test;

namespace {

// Each stem's position here plus one is what randomSamples gets for it, so no two stems are made
// from the same argument.
const QStringList STEM_FILES = {QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"), QStringLiteral("bass.wav"),
                                QStringLiteral("other.wav")};

QByteArray sized(int length)
{
    return QByteArray(length, 'b');
}

// A table of `count` entries after `fixed` bytes whose count stands at `offset`.
QByteArray table(int fixed, int offset, quint32 count, int entries, int entrySize)
{
    // The count and the entries really present are separate arguments, so a row can claim more
    // than it holds: table(4, 0, 3, 2, 24) is 52 bytes that claim three points, which would need
    // 76.
    QByteArray payload(fixed + entries * entrySize, '\0');
    const QByteArray counted = le32(count);
    // Four bytes replace four, so the payload keeps its length; offset + 4 must stay within the
    // fixed part.
    payload.replace(offset, 4, counted);
    return payload;
}

QString ffmpegRefusal(const QString& path)
{
    // The null format makes ffmpeg decode the whole file and write nothing, and its exit code
    // decides; an empty result means the file was accepted.
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    return run.exitCode == 0 ? QString() : QString::fromLocal8Bit(run.errors);
}

QString sndfileRefusal(const QString& path)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return QString::fromLocal8Bit(sf_strerror(nullptr));
    sf_close(file);
    return {};
}

} // namespace

class TestStemReadability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stemsStayReadable_data()
    {
        QTest::addColumn<QByteArray>("sourceChunks"); // after the format and data chunks
        QTest::addColumn<QList<QByteArray>>("carried");
        const QByteArray list = infoList("Title", "Artist");
        // The damaged bext comes first and the LIST still travels, so one bad chunk does not cost
        // the source its others.
        QTest::newRow("three-byte bext") << chunk("bext", "abc") + list << QList<QByteArray>{"LIST"};
        // 601 and 602 bytes lie on either side of the fixed part of a bext, so this pair of rows
        // pins the boundary.
        QTest::newRow("bext one byte short") << chunk("bext", sized(601)) << QList<QByteArray>{};
        QTest::newRow("whole bext") << chunk("bext", sized(602)) << QList<QByteArray>{"bext"};
        // A list needs its four-byte type: two bytes are too few, while "adtl" with no entries
        // after it is enough.
        QTest::newRow("list without its type") << chunk("LIST", "IN") << QList<QByteArray>{};
        QTest::newRow("empty list of its type") << chunk("LIST", "adtl") << QList<QByteArray>{"LIST"};
        QTest::newRow("cue count beyond its points") << chunk("cue ", table(4, 0, 3, 2, 24)) << QList<QByteArray>{};
        QTest::newRow("cue points as counted") << chunk("cue ", table(4, 0, 2, 2, 24)) << QList<QByteArray>{"cue "};
        // One loop of 24 bytes is claimed after the 36 fixed ones, so 60 are needed and 36 are
        // there; the next row has all 60.
        QTest::newRow("smpl loops beyond its size") << chunk("smpl", table(36, 28, 1, 0, 24)) << QList<QByteArray>{};
        QTest::newRow("smpl with its loop") << chunk("smpl", table(36, 28, 1, 1, 24)) << QList<QByteArray>{"smpl"};
        QTest::newRow("plst count beyond") << chunk("plst", le32(1)) << QList<QByteArray>{};
        // Six, one, 19 and no bytes, where the next row shows that 7, 5, 20 and 4 suffice.
        QTest::newRow("short inst, labl, ltxt, note")
            << chunk("inst", "123456") + chunk("labl", "1") + chunk("ltxt", sized(19)) + chunk("note", "")
            << QList<QByteArray>{};
        QTest::newRow("whole inst, labl, ltxt, note") << chunk("inst", sized(7)) + chunk("labl", le32(1) + "a") +
                                                             chunk("ltxt", sized(20)) + chunk("note", le32(1))
                                                      << QList<QByteArray>{"inst", "labl", "ltxt", "note"};
        // These 14 bytes outnumber the ten of an ID3 header, so it is the missing "ID3" mark that
        // counts, not the length.
        QTest::newRow("ID3 chunk that is no tag") << chunk("ID3 ", "not a tag here") << QList<QByteArray>{};
        QTest::newRow("ID3 tag") << chunk("id3 ", QByteArray("ID3\x03\0\0\0\0\0\0", 10)) << QList<QByteArray>{"id3 "};
        // The header declares a sufficient 602 bytes but only 300 follow, so a chunk is judged by
        // what the file holds.
        QTest::newRow("source cut inside a bext") << rawChunk("bext", 602, sized(300)) << QList<QByteArray>{};
    }
    void stemsStayReadable()
    {
        QFETCH(QByteArray, sourceChunks);
        QFETCH(QList<QByteArray>, carried);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("Song.wav"));
        QVERIFY(writeFile(source, riff(pcmChunks(64) + sourceChunks)));
        const QString engineDir = _get_demucs_dir(source, {});
        QVERIFY(QDir().mkpath(engineDir));
        for (int i = 0; i < STEM_FILES.size(); ++i)
            QVERIFY(writeFile(QDir(engineDir).filePath(STEM_FILES.at(i)),
                              floatWav(randomSamples(4410, static_cast<unsigned>(i + 1)))));

        const QString finalDir = _move_to_final(engineDir, source, {});
        // Vocals and drums are the stems to keep; bass and other are mixed into other.wav, which
        // is why bass.wav is missing from the list expected below.
        _merge_rest(finalDir, {QStringLiteral("vocals"), QStringLiteral("drums")},
                    [] { return QStringLiteral("ffmpeg"); });

        // The mix happened: the rest stems are one file.
        QCOMPARE(QDir(finalDir).entryList(QDir::Files),
                 (QStringList{QStringLiteral("drums.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        // Listing after the mix puts the mixed other.wav through both readers along with the
        // placed stems.
        for (const QString& name : QDir(finalDir).entryList(QDir::Files)) {
            const QString path = QDir(finalDir).filePath(name);
            QVERIFY2(ffmpegRefusal(path).isEmpty(), qPrintable(name + u' ' + ffmpegRefusal(path)));
            QVERIFY2(sndfileRefusal(path).isEmpty(), qPrintable(name + u' ' + sndfileRefusal(path)));
        }
        QList<QByteArray> appended = chunkIds(readFile(QDir(finalDir).filePath(QStringLiteral("vocals.wav"))));
        // Only the ids behind the audio are compared: "fmt ", "data", "LIST" becomes "LIST". The
        // order counts as well.
        appended = appended.mid(appended.indexOf("data") + 1);
        QCOMPARE(appended, carried);
    }
};

QTEST_GUILESS_MAIN(TestStemReadability)
#include "tst_stemreadability.moc"
