// The separator's stages on their own, without a network or ffmpeg: overlap-add
// turns every pass's segments back into the track, and the stem writer gives the
// stems' samples as separate.py saves them.
#include "core/output/stemcombination.h"
#include "native/overlapadd.h"
#include "native/segmentplan.h"
#include "native/stemfolder.h"
#include "native/stemwriter.h"
#include "stemcomparison.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace velmo;

namespace {

// What an identity network would give back at track position p, channel c: the
// input itself, so the overlap-added result must be this signal everywhere.
float signalAt(int channel, std::int64_t position)
{
    return std::sin(0.001F * static_cast<float>(position)) + 0.25F * static_cast<float>(channel);
}

// Every segment of `plan` as an identity network returns it, weighted and added to `source`.
void addPass(OverlapAdd& sums, int source, const SegmentPlan& plan)
{
    const std::int64_t segment = plan.segment();
    std::vector<float> time(static_cast<std::size_t>(2 * segment));
    std::vector<float> frequency(static_cast<std::size_t>(2 * segment));
    std::vector<float> weighted(static_cast<std::size_t>(2 * segment));
    for (std::int64_t j = 0; j < plan.count(); ++j) {
        // Output index k of segment j stands for track position inputStart(j) + k; the
        // time and frequency branches each carry half of it.
        for (int c = 0; c < 2; ++c) {
            for (std::int64_t k = 0; k < segment; ++k) {
                const float half = 0.5F * signalAt(c, plan.inputStart(j) + k);
                time[static_cast<std::size_t>(c * segment + k)] = half;
                frequency[static_cast<std::size_t>(c * segment + k)] = half;
            }
        }
        OverlapAdd::weigh(plan, j, time.data(), frequency.data(), weighted.data());
        sums.add(source, plan, j, weighted.data());
    }
}

} // namespace

class TestSeparatorStages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overlapAddGivesTheTrackBack_data();
    void overlapAddGivesTheTrackBack();
    void stemWriterDenormalisesAndClamps_data();
    void stemWriterDenormalisesAndClamps();
};

void TestSeparatorStages::overlapAddGivesTheTrackBack_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QList<qint64>>("offsets");

    constexpr qint64 maxShift = 500;
    QTest::newRow("no shift, several segments") << qint64{20000} << QList<qint64>{maxShift};
    QTest::newRow("two shifts") << qint64{20000} << QList<qint64>{0, 317};
    QTest::newRow("a track shorter than a segment") << qint64{1500} << QList<qint64>{123};
    QTest::newRow("a track of whole strides") << qint64{3072 * 5} << QList<qint64>{maxShift, 0};
}

void TestSeparatorStages::overlapAddGivesTheTrackBack()
{
    QFETCH(qint64, length);
    QFETCH(QList<qint64>, offsets);
    constexpr std::int64_t segment = 4096;
    constexpr std::int64_t maxShift = 500;

    OverlapAdd sums(1);
    for (const qint64 offset : offsets)
        addPass(sums, 0, SegmentPlan(length, segment, maxShift, offset));
    sums.growTo(length);
    const auto shifts = static_cast<int>(offsets.size());
    for (int c = 0; c < 2; ++c) {
        for (std::int64_t p = 0; p < length; ++p) {
            const float mean = sums.mean(0, c, p, shifts);
            if (std::abs(mean - signalAt(c, p)) > 1e-5F)
                QFAIL(qPrintable(QStringLiteral("channel %1, position %2: %3 instead of %4")
                                     .arg(c)
                                     .arg(p)
                                     .arg(mean)
                                     .arg(signalAt(c, p))));
        }
    }
}

void TestSeparatorStages::stemWriterDenormalisesAndClamps_data()
{
    QTest::addColumn<int>("twoStemSource");
    QTest::addColumn<QStringList>("stems");
    QTest::addColumn<QList<float>>("expected"); // per stem, channel 0

    // The sources de-normalised (x * 2 + 0.05): 0.25, 0.45, -0.55 and 1.25.
    QTest::newRow("four stems, the last clamped") << -1
                                                  << QStringList{QStringLiteral("drums"), QStringLiteral("bass"),
                                                                 QStringLiteral("other"), QStringLiteral("vocals")}
                                                  << QList<float>{0.25F, 0.45F, -0.55F, 0.99F};
    // The rest is summed before it is clamped: 0.25 - 0.55 + 1.25, not 0.25 - 0.55 + 0.99.
    QTest::newRow("two stems, the rest summed first")
        << 1 << QStringList{QStringLiteral("bass"), QStringLiteral("no_bass")} << QList<float>{0.45F, 0.95F};
}

void TestSeparatorStages::stemWriterDenormalisesAndClamps()
{
    QFETCH(int, twoStemSource);
    QFETCH(QStringList, stems);
    QFETCH(QList<float>, expected);
    constexpr std::int64_t length = 1000;
    constexpr std::int64_t segment = 4096;
    const std::vector<float> normalised{0.1F, 0.2F, -0.3F, 0.6F};

    // Each source constant over the track: one segment, weighed alone.
    OverlapAdd sums(4);
    const SegmentPlan plan(length, segment, 0, 0);
    QCOMPARE(plan.count(), std::int64_t{1});
    std::vector<float> time(std::size_t{2 * segment});
    std::vector<float> frequency(std::size_t{2 * segment}, 0.0F);
    std::vector<float> weighted(std::size_t{2 * segment});
    for (int k = 0; k < 4; ++k) {
        // Channel 1 is the negative of channel 0, so clamping works both ways.
        std::fill(time.begin(), time.begin() + segment, normalised[static_cast<std::size_t>(k)]);
        std::fill(time.begin() + segment, time.end(), -normalised[static_cast<std::size_t>(k)]);
        OverlapAdd::weigh(plan, 0, time.data(), frequency.data(), weighted.data());
        sums.add(k, plan, 0, weighted.data());
    }

    QTemporaryDir dir;
    const QString songFolder = QDir(dir.path()).filePath(QStringLiteral("htdemucs_ft/song"));
    {
        StemFolder folder(songFolder, stems, std::uint64_t{length});
        std::vector<std::vector<int>> summed;
        if (twoStemSource < 0) {
            summed = {{0}, {1}, {2}, {3}};
        } else {
            std::vector<int> rest;
            for (int k = 0; k < 4; ++k)
                if (k != twoStemSource)
                    rest.push_back(k);
            summed = {{twoStemSource}, rest};
        }
        StemWriter writer(folder, summed, 1, 0.05F, 2.0F);
        writer.write(sums, 0, length);
        folder.commit();
    }
    for (int s = 0; s < stems.size(); ++s) {
        const std::vector<float> samples = test::floatWavSamples(QDir(songFolder).filePath(stemFileName(stems[s])));
        QCOMPARE(samples.size(), std::size_t{2 * length});
        const float left = expected[s];
        // Channel 1: -x * 2 + 0.05, each source, then summed and clamped the same way.
        float right = 0.0F;
        if (twoStemSource < 0 || s == 0) {
            const int source = twoStemSource < 0 ? s : twoStemSource;
            right = std::clamp(-normalised[static_cast<std::size_t>(source)] * 2.0F + 0.05F, -0.99F, 0.99F);
        } else {
            for (int k = 0; k < 4; ++k)
                if (k != twoStemSource)
                    right += -normalised[static_cast<std::size_t>(k)] * 2.0F + 0.05F;
            right = std::clamp(right, -0.99F, 0.99F);
        }
        for (std::int64_t i = 0; i < length; ++i) {
            QVERIFY2(std::abs(samples[static_cast<std::size_t>(2 * i)] - left) < 1e-6F, qPrintable(stems[s]));
            QVERIFY2(std::abs(samples[static_cast<std::size_t>(2 * i + 1)] - right) < 1e-6F, qPrintable(stems[s]));
        }
    }
}

QTEST_GUILESS_MAIN(TestSeparatorStages)
#include "tst_separatorstages.moc"
