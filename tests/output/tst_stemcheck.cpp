// The check every engine's stems pass before they are placed: a float stem holding a
// sample that is not a finite number refuses the song; nothing else does.

#include "core/common/finitesamples.h"
#include "core/output/stemcheck.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace velmo;
using namespace velmo::test;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A float WAV whose "fmt " is WAVE_FORMAT_EXTENSIBLE with the float sub-format.
QByteArray extensibleFloatWav(const std::vector<float>& interleaved)
{
    QByteArray samples(reinterpret_cast<const char*>(interleaved.data()),
                       static_cast<qsizetype>(interleaved.size() * sizeof(float)));
    const QByteArray floatGuid = QByteArray::fromHex("0300000000001000800000aa00389b71");
    const QByteArray fmt = le16(0xFFFE) + le16(2) + le32(44100) + le32(44100 * 8) + le16(8) + le16(32) + le16(22) +
                           le16(32) + le32(3) + floatGuid;
    return riff(chunk("fmt ", fmt) + chunk("data", samples));
}

std::vector<float> withAt(std::vector<float> samples, std::size_t at, float value)
{
    samples[at] = value;
    return samples;
}

} // namespace

class TestStemCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allFiniteFindsEveryKindAnywhere_data()
    {
        QTest::addColumn<std::size_t>("count");
        QTest::addColumn<long long>("at"); // -1: none
        QTest::addColumn<float>("value");
        QTest::addRow("all finite, odd length") << std::size_t{10001} << -1LL << 0.0F;
        QTest::addRow("empty") << std::size_t{0} << -1LL << 0.0F;
        QTest::addRow("NaN first") << std::size_t{9000} << 0LL << kNan;
        QTest::addRow("NaN at a block's end") << std::size_t{9000} << 4095LL << kNan;
        QTest::addRow("infinity last") << std::size_t{9000} << 8999LL << kInf;
        QTest::addRow("minus infinity") << std::size_t{5} << 2LL << -kInf;
        QTest::addRow("largest float is finite") << std::size_t{5} << 2LL << std::numeric_limits<float>::max();
        QTest::addRow("subnormal is finite") << std::size_t{5} << 2LL << std::numeric_limits<float>::denorm_min();
    }
    void allFiniteFindsEveryKindAnywhere()
    {
        QFETCH(std::size_t, count);
        QFETCH(long long, at);
        QFETCH(float, value);
        std::vector<float> samples(count, 0.5F);
        if (at >= 0)
            samples[static_cast<std::size_t>(at)] = value;
        QCOMPARE(allFinite(samples.data(), samples.size()), at < 0 || std::isfinite(value));
    }

    void floatStemsAreRefusedOnlyForInvalidSamples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        const std::vector<float> music = randomSamples(3000, 7);
        QTest::addRow("finite float stem") << QStringLiteral("vocals.wav") << floatWav(music) << false;
        QTest::addRow("NaN in a float stem")
            << QStringLiteral("vocals.wav") << floatWav(withAt(music, 4321, kNan)) << true;
        QTest::addRow("infinity in the complement")
            << QStringLiteral("no_vocals.wav") << floatWav(withAt(music, 5999, kInf)) << true;
        QTest::addRow("NaN in an extensible float stem")
            << QStringLiteral("drums.wav") << extensibleFloatWav(withAt(music, 0, kNan)) << true;
        // What the engine could not finish: a stem cut short still holds its NaN.
        QByteArray cut = floatWav(withAt(music, 10, kNan));
        cut.chop(cut.size() / 2);
        QTest::addRow("NaN in a stem cut short") << QStringLiteral("bass.wav") << cut << true;
        // Integer samples cannot be anything but numbers, whatever their bytes.
        QTest::addRow("16-bit stem of 0xff bytes")
            << QStringLiteral("bass.wav")
            << riff(chunk("fmt ", le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16)) +
                    chunk("data", QByteArray(400, '\xff')))
            << false;
        QTest::addRow("not a WAV") << QStringLiteral("other.wav") << QByteArray("\xff\xff\xff\x7f not audio") << false;
        QTest::addRow("NaN under a temporary name, never placed")
            << QStringLiteral(".vocals.wav.part") << floatWav(withAt(music, 1, kNan)) << false;
        QTest::addRow("NaN in what is not a stem")
            << QStringLiteral("notes.txt") << floatWav(withAt(music, 1, kNan)) << false;
    }
    void floatStemsAreRefusedOnlyForInvalidSamples()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other.wav")), floatWav(randomSamples(100, 3))));
        QVERIFY(writeFile(dir.filePath(name), content));
        const QStringList before = folderListing(dir.path());
        if (refused) {
            try {
                refuseInvalidStems(dir.path());
                QFAIL("the song was not refused");
            } catch (const InvalidSamples& failure) {
                QCOMPARE(failure.message(), QStringLiteral("The model produced invalid samples"));
                QCOMPARE(failure.where(), dir.filePath(name));
            }
        } else {
            refuseInvalidStems(dir.path());
        }
        QCOMPARE(folderListing(dir.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestStemCheck)
#include "tst_stemcheck.moc"
