// The in-process progress estimate: what the engine's counters add up to.
#include "core/run/counterstate.h"

#include <QTest>

using namespace velmo;

namespace {

// Runs `passes` whole engine passes of `chunks` each through the state, as the
// engine does: a counter advances to its total and is closed.
void completePasses(CounterState& state, int passes, long long chunks)
{
    for (int p = 0; p < passes; ++p) {
        state.advanced(chunks, chunks);
        state.closed(p, chunks, chunks);
    }
}

} // namespace

class TestCounterState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialEstimate_data()
    {
        QTest::addColumn<int>("shifts");
        QTest::addColumn<long long>("passes");
        QTest::newRow("Normal (1x)") << 2 << 8LL;
        QTest::newRow("High (2.5x)") << 5 << 20LL;
        QTest::newRow("Ultra (5x)") << 10 << 40LL;
        QTest::newRow("shift count 0") << 0 << 4LL;
        QTest::newRow("shift count 1") << 1 << 4LL;
    }
    void initialEstimate()
    {
        QFETCH(int, shifts);
        QFETCH(long long, passes);
        const CounterState state(shifts);
        QCOMPARE(state.expected_passes, passes);
        QCOMPARE(state.completed_chunks, 0LL);
        QVERIFY(!state.chunks_per_pass);
    }

    // A counter of `total` advancing to `count` after `passesDone` whole passes of
    // 40 chunks: the percentage reported and the estimate afterwards.
    void advance_data()
    {
        QTest::addColumn<int>("shifts");
        QTest::addColumn<int>("passesDone");
        QTest::addColumn<long long>("total");
        QTest::addColumn<long long>("count");
        QTest::addColumn<int>("pct");
        QTest::addColumn<long long>("passesAfter");

        QTest::newRow("10 of 320 chunks") << 2 << 0 << 40LL << 10LL << 3 << 8LL;
        QTest::newRow("316 of 320 chunks") << 2 << 7 << 40LL << 36LL << 98 << 8LL;
        QTest::newRow("317 of 320 chunks") << 2 << 7 << 40LL << 37LL << 99 << 8LL;
        QTest::newRow("319 of 320 chunks") << 2 << 7 << 40LL << 39LL << 99 << 8LL;
        QTest::newRow("8 expected passes met") << 2 << 7 << 40LL << 40LL << 80 << 10LL;
        QTest::newRow("20 expected passes met") << 5 << 19 << 40LL << 40LL << 83 << 24LL;
        QTest::newRow("40 expected passes met") << 10 << 39 << 40LL << 40LL << 85 << 47LL;
        QTest::newRow("shift count 0: 5 of 40") << 0 << 0 << 10LL << 5LL << 12 << 4LL;
        QTest::newRow("4 expected passes met") << 1 << 3 << 40LL << 40LL << 80 << 5LL;
        // A counter with another total still counts with the first one's.
        QTest::newRow("other total after the first") << 2 << 1 << 10LL << 5LL << 14 << 8LL;
    }
    void advance()
    {
        QFETCH(int, shifts);
        QFETCH(int, passesDone);
        QFETCH(long long, total);
        QFETCH(long long, count);
        QFETCH(int, pct);
        QFETCH(long long, passesAfter);

        CounterState state(shifts);
        completePasses(state, passesDone, 40);
        const std::optional<int> reported = state.advanced(total, count);
        QVERIFY(reported);
        QCOMPARE(*reported, pct);
        QCOMPARE(state.expected_passes, passesAfter);
        QCOMPARE(state.chunks_per_pass, std::optional<long long>(passesDone > 0 ? 40 : total));
    }

    void percentageNeverAbove99()
    {
        CounterState state(2);
        // One counter with a huge advance, far beyond any estimate.
        for (long long count = 1; count <= 100000; count *= 3) {
            const std::optional<int> pct = state.advanced(40, count);
            QVERIFY(pct);
            QVERIFY2(*pct >= 0 && *pct <= 99, qPrintable(QString::number(*pct)));
        }
        completePasses(state, 500, 40);
        QVERIFY(*state.advanced(40, 39) <= 99);
    }

    void counterWithoutPositiveTotal_data()
    {
        QTest::addColumn<std::optional<long long>>("total");
        QTest::newRow("no total") << std::optional<long long>();
        QTest::newRow("total 0") << std::optional<long long>(0);
        QTest::newRow("negative total") << std::optional<long long>(-5);
    }
    void counterWithoutPositiveTotal()
    {
        QFETCH(std::optional<long long>, total);
        CounterState state(2);
        QVERIFY(!state.advanced(total, 7));
        QVERIFY(!state.chunks_per_pass);
        state.closed(0, total, 7);
        QCOMPARE(state.completed_chunks, 0LL);
        QCOMPARE(state.expected_passes, 8LL);
    }

    // The engine closes each counter when its pass ends and again when it is
    // garbage-collected; its chunks count once.
    void closingTwiceCountsOnce()
    {
        CounterState state(2);
        state.advanced(40, 40);
        state.closed(0, 40, 40);
        state.closed(0, 40, 40);
        QCOMPARE(state.completed_chunks, 40LL);
        // The next pass's first chunk: 41 of 320, not 81.
        QCOMPARE(state.advanced(40, 1), std::optional<int>(12));

        // A second counter is a counter of its own.
        state.closed(1, 40, 40);
        QCOMPARE(state.completed_chunks, 80LL);
    }

    // A file that starts afresh knows nothing of the one before.
    void stateIsPerFile()
    {
        CounterState first(2);
        completePasses(first, 8, 40);
        const CounterState second(2);
        QCOMPARE(second.completed_chunks, 0LL);
        QVERIFY(!second.chunks_per_pass);
        QCOMPARE(second.expected_passes, 8LL);
    }
};

QTEST_GUILESS_MAIN(TestCounterState)
#include "tst_counterstate.moc"
