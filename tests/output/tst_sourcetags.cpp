// Which of the source's tags go with FLAC's and MP3's stems, and as what: from
// ffprobe's JSON (a FLAC's, an MP3's, an AIFF's) and from a WAV's INFO list.
#include "core/output/sourcetags.h"
#include "wavbuilder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// Wraps the tags the way ffprobe nests them, under format and then tags. QJsonObject holds its
// keys sorted, so the order in which a row lists its tags does not reach the JSON.
QByteArray probeJson(const QJsonObject& tags)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QJsonObject{{QStringLiteral("tags"), tags}}}}).toJson();
}

// Flattens the tags to key=value pairs joined by a bar, so that one string comparison checks keys,
// values, count and order together. No tags give an empty string, which QCOMPARE takes as equal to
// a row's QString().
QString rendered(const SourceTags& tags)
{
    QStringList lines;
    for (const SourceTag& tag : tags)
        lines << tag.key + u'=' + tag.value;
    return lines.join(u'|');
}

QByteArray entry(const QByteArray& id, const QByteArray& text)
{
    return chunk(id, text);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and _data. QFETCH finds a
// column by its name and type, so the variable in the test and the addColumn call must be changed
// together.
class TestSourceTags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromProbe_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("tags");
        QTest::newRow("keys in lower case, in order") << probeJson({{QStringLiteral("TITLE"), QStringLiteral("Song")},
                                                                    {QStringLiteral("artist"), QStringLiteral("Band")}})
                                                      << QStringLiteral("artist=Band|title=Song");
        QTest::newRow("of the source's encoding, not the song's")
            << probeJson({{QStringLiteral("encoder"), QStringLiteral("Lavf59")},
                          {QStringLiteral("iTunSMPB"), QStringLiteral(" 00000000 00000210")},
                          {QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-7.5 dB")},
                          {QStringLiteral("R128_TRACK_GAIN"), QStringLiteral("-512")},
                          {QStringLiteral("id3v2_priv.www.example"), QStringLiteral("\\x00")},
                          {QStringLiteral("cuesheet"), QStringLiteral("FILE a.wav WAVE")},
                          {QStringLiteral("WAVEFORMATEXTENSIBLE_CHANNEL_MASK"), QStringLiteral("0x3")},
                          {QStringLiteral("title"), QStringLiteral("Song")}})
            << QStringLiteral("title=Song");
        QTest::newRow("an AIFF's author is the artist")
            << probeJson({{QStringLiteral("author"), QStringLiteral("Band")}}) << QStringLiteral("artist=Band");
        // With an artist present, author keeps its own key; it is neither renamed nor dropped.
        QTest::newRow("but not in place of an artist")
            << probeJson({{QStringLiteral("author"), QStringLiteral("Writer")},
                          {QStringLiteral("artist"), QStringLiteral("Band")}})
            << QStringLiteral("artist=Band|author=Writer");
        // A CR LF pair becomes one line feed, not two, and a lone CR becomes one as well. The tab
        // stays, while U+0001, U+0000 and U+007F go. QStringLiteral takes its length from the
        // literal, so the text goes on past the U+0000.
        QTest::newRow("line breaks kept as line feeds, other control characters dropped")
            << probeJson({{QStringLiteral("comment"), QStringLiteral("one\r\ntwo\rthree\u0001\u0000\tfour\u007f")}})
            << QStringLiteral("comment=one\ntwo\nthree\tfour");
        QTest::newRow("text that was not valid stays as ffprobe replaced it")
            << probeJson({{QStringLiteral("title"), QStringLiteral("Caf\ufffd")}}) << QStringLiteral("title=Caf\ufffd");
        // A value of nothing but spaces counts as empty too.
        QTest::newRow("empty values dropped")
            << probeJson({{QStringLiteral("title"), QStringLiteral("  ")}, {QStringLiteral("album"), QString()}})
            << QString();
        // The equals sign would be taken for the separator between key and value, and the second
        // key is not ASCII. The last two keys pin the length limit: a key of exactly
        // MAX_TAG_KEY_LENGTH characters stays, one more and it is dropped.
        QTest::newRow("keys no format can hold dropped")
            << probeJson({{QStringLiteral("a=b"), QStringLiteral("x")},
                          {QStringLiteral("k\u00e9y"), QStringLiteral("x")},
                          {QString(MAX_TAG_KEY_LENGTH + 1, u'k'), QStringLiteral("x")},
                          {QString(MAX_TAG_KEY_LENGTH, u'k'), QStringLiteral("x")}})
            << QString(MAX_TAG_KEY_LENGTH, u'k') + QStringLiteral("=x");
        // U+00E9 takes two bytes in UTF-8, so half of MAX_TAG_VALUE_BYTES characters fill the
        // limit exactly and one more exceeds it. A limit counted in characters would let both
        // through.
        QTest::newRow("a value beyond the limit dropped, one at it kept")
            << probeJson({{QStringLiteral("lyrics"), QString(MAX_TAG_VALUE_BYTES / 2 + 1, QChar(0xE9))},
                          {QStringLiteral("title"), QString(MAX_TAG_VALUE_BYTES / 2, QChar(0xE9))}})
            << QStringLiteral("title=") + QString(MAX_TAG_VALUE_BYTES / 2, QChar(0xE9));
        // Capitals sort before small letters, so TITLE comes first in the JSON and its value A
        // stands.
        QTest::newRow("a key twice in two cases: one of them")
            << probeJson(
                   {{QStringLiteral("TITLE"), QStringLiteral("A")}, {QStringLiteral("title"), QStringLiteral("B")}})
            << QStringLiteral("title=A");
        QTest::newRow("not ffprobe's JSON") << QByteArray("{\"format\": {\"tags\": ") << QString();
        QTest::newRow("tags that are no object") << QByteArray(R"({"format": {"tags": ["title"]}})") << QString();
        // The number 3 is not turned into the text "3"; the tag is left out.
        QTest::newRow("values that are no text") << QByteArray(R"({"format": {"tags": {"track": 3}}})") << QString();
    }
    void fromProbe()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, tags);
        QCOMPARE(rendered(tagsFromProbe(json)), tags);
    }

    void limitsOfAllTags()
    {
        QJsonObject many;
        // Three digits with leading zeros make the sorted order of the keys the same as the
        // numeric one, so the ten tags too many are the last ones.
        for (int i = 0; i < MAX_TAGS + 10; ++i)
            many.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("v"));
        const SourceTags counted = tagsFromProbe(probeJson(many));
        QCOMPARE(counted.size(), MAX_TAGS);
        QCOMPARE(counted.first().key, QStringLiteral("k000"));

        // As many whole tags as fit, in key order.
        QJsonObject large;
        // The four bytes left out make room for a key such as k00 and an equals sign, so a whole
        // tag comes to exactly MAX_TAG_VALUE_BYTES and the expected count is a plain quotient.
        // That quotient must stay below the 20 tags inserted, or the total limit is never reached.
        const QString value(MAX_TAG_VALUE_BYTES - 4, u'v');
        for (int i = 0; i < 20; ++i)
            large.insert(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), value);
        const SourceTags sized = tagsFromProbe(probeJson(large));
        QCOMPARE(sized.size(), MAX_TAGS_BYTES / MAX_TAG_VALUE_BYTES);
        // The keys are distinct and sorted, so this last key shows that the kept tags run from k00
        // without a gap: with 5 kept, it would be k04.
        QCOMPARE(sized.last().key, QStringLiteral("k%1").arg(sized.size() - 1, 2, 10, QLatin1Char('0')));
    }

    void fromInfoList_data()
    {
        QTest::addColumn<QByteArray>("list"); // the LIST chunk's payload
        QTest::addColumn<QString>("tags");
        // The result is sorted by key, not in the list's order: INAM comes first here, yet title
        // is next to last. ISFT and the unknown IXYZ give no tag.
        QTest::newRow("the INFO list's tags by ffmpeg's names")
            << QByteArray("INFO") + entry("INAM", "Song\0") + entry("IART", "Band\0") + entry("IPRD", "Album\0") +
                   entry("ICRD", "2024\0") + entry("IGNR", "Jazz\0") + entry("ICMT", "Words\0") + entry("ITRK", "7\0") +
                   entry("ICOP", "(c) Us\0") + entry("ISFT", "Some Editor\0") + entry("IXYZ", "unknown\0")
            << QStringLiteral("album=Album|artist=Band|comment=Words|copyright=(c) Us|date=2024|genre=Jazz|"
                              "title=Song|track=7");
        // The byte E9 alone is not valid UTF-8, so that text is read as Latin-1; both spellings
        // end as the same word.
        QTest::newRow("UTF-8 as it is, anything else as Latin-1")
            << QByteArray("INFO") + entry("INAM", "Caf\xc3\xa9\0") + entry("IART", "Caf\xe9\0")
            << QStringLiteral("artist=Caf\u00e9|title=Caf\u00e9");
        // The explicit length 7 keeps the bytes after the NUL, which a plain literal would lose.
        // Seven is odd, so IART is found only if the pad byte is skipped. Its own text has no NUL
        // and ends with its size.
        QTest::newRow("text up to its first NUL, odd sizes padded")
            << QByteArray("INFO") + entry("INAM", QByteArray("abc\0def", 7)) + entry("IART", "odd")
            << QStringLiteral("artist=odd|title=abc");
        // IPRT and ITRK both map to track, and the one earlier in the list wins.
        QTest::newRow("a repeated id and the second name of the track: the first stands")
            << QByteArray("INFO") + entry("INAM", "One\0") + entry("INAM", "Two\0") + entry("IPRT", "3\0") +
                   entry("ITRK", "4\0")
            << QStringLiteral("title=One|track=3");
        QTest::newRow("an entry longer than the list: what is there")
            << QByteArray("INFO") + entry("INAM", "Song\0") + rawChunk("IART", 1000, "Ba")
            << QStringLiteral("artist=Ba|title=Song");
        // The size swallows the next entry, so the text runs on through INAM into that entry's
        // size field. The field's low byte is a control character and is dropped, and the zero
        // after it ends the text, so "lost" is never reached.
        QTest::newRow("a size beyond the list: the rest of it is the text")
            << QByteArray("INFO") + rawChunk("ICMT", 0xFFFFFFFF, "x") + entry("INAM", "lost\0")
            << QStringLiteral("comment=xINAM");
        QTest::newRow("a list of another type") << QByteArray("adtl") + entry("INAM", "Song\0") << QString();
        // Only five bytes follow the list type, too few for an id and a four-byte size.
        QTest::newRow("a list cut inside an entry's header") << QByteArray("INFOINAM\x05") << QString();
    }
    void fromInfoList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, tags);
        // The bext chunk in front makes every row check as well that chunks other than LIST are
        // passed over.
        QCOMPARE(rendered(tagsFromInfoList({{"bext", QByteArray(602, 'b')}, {"LIST", list}})), tags);
    }

    void sampleRate_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("rate");
        // The rate is a string in the JSON, and the stream is picked by its codec_type, not by its
        // position: the video stream before it is skipped.
        QTest::newRow("the first audio stream's")
            << QByteArray(R"({"streams": [{"codec_type": "video"}, {"codec_type": "audio", "sample_rate": "96000"},
                                           {"codec_type": "audio", "sample_rate": "44100"}]})")
            << 96000;
        QTest::newRow("no audio") << QByteArray(R"({"streams": [{"codec_type": "video"}]})") << 0;
        // Zero stands for no usable rate. The text must be a whole number as it is, so "4.8" is
        // not cut down to 4.
        QTest::newRow("not a whole number")
            << QByteArray(R"({"streams": [{"codec_type": "audio", "sample_rate": "4.8"}]})") << 0;
        QTest::newRow("negative") << QByteArray(R"({"streams": [{"codec_type": "audio", "sample_rate": "-1"}]})") << 0;
        // The largest int is 2147483647; the value must give 0, not wrap round to some other rate.
        QTest::newRow("beyond an int") << QByteArray(
                                              R"({"streams": [{"codec_type": "audio", "sample_rate": "99999999999"}]})")
                                       << 0;
        QTest::newRow("not JSON") << QByteArray("48000") << 0;
    }
    void sampleRate()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, rate);
        QCOMPARE(sampleRateFromProbe(json), rate);
    }
};

// These tests need no GUI application. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSourceTags)
#include "tst_sourcetags.moc"
