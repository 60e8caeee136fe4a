// The in-process engine's hook on the engine's progress counters, its cancel and
// its outcomes, with the engine's entry replaced by short Python stand-ins that
// drive the real tqdm counters the way the engine does.
#include "core/common/failure.h"
#include "core/run/engineargs.h"
#include "core/run/enginethreads.h"
#include "embeddedtest.h"
#include "inprocess/inprocessengine.h"

#include <QTest>

#include <atomic>
#include <optional>
#include <stop_token>

using namespace velmo;

namespace {

// `passes` counters of `chunks` each, advanced one chunk at a time, each closed
// when its pass ends and once more, as the garbage collector does.
const char* const passesSource = R"(
import tqdm

def main(argv):
    for _ in range(passes):
        counter = tqdm.tqdm(total=chunks, disable=False)
        for _ in range(chunks):
            counter.update()
        counter.close()
        counter.close()
)";

struct Outcome {
    QList<int> pcts;
    bool reportsWellFormed = true; // every report is pass 0 of 1
    bool cancelled = false;
    std::optional<Failure> failure;
};

EngineJob job(int shifts = 1)
{
    EngineJob j;
    j.filepath = QStringLiteral("/music/My Song.flac");
    j.shifts = shifts;
    j.output_dir = QStringLiteral("/out put");
    j.use_two_stems = true;
    j.selected_stems = {QStringLiteral("bass")};
    return j;
}

// Runs the engine once; `cancelAt` presses Cancel when that many reports have come.
// Only the counters stop the engine here: it is not interrupted between operations.
Outcome separate(const EngineJob& j, std::optional<int> cancelAt = std::nullopt, bool cancelBefore = false)
{
    Outcome outcome;
    InProcessEngine engine([] { return std::optional<QString>(); }, InProcessEngine::Interruption::AtNextAdvance);
    std::stop_source cancel;
    EngineJob stoppable = j;
    stoppable.stop = cancel.get_token();
    if (cancelBefore)
        cancel.request_stop();
    try {
        engine.separate(stoppable, test::progressOnly([&](int pass_idx, int total_passes, int pct) {
                            outcome.reportsWellFormed &= pass_idx == 0 && total_passes == 1;
                            outcome.pcts << pct;
                            if (cancelAt && outcome.pcts.size() == *cancelAt)
                                cancel.request_stop();
                        }));
    } catch (const CancelledByUser&) {
        outcome.cancelled = true;
    } catch (const Failure& f) {
        outcome.failure = f;
    }
    return outcome;
}

} // namespace

class TestProgressHook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::startPython(); }
    void init() { QVERIFY(test::engineCounterTypeIsOwn()); }
    void cleanup() { QVERIFY(test::engineCounterTypeIsOwn()); }

    void entryGetsTheEngineArgumentList()
    {
        const test::StandInEntry entry(R"(
import tqdm
seen = {}
def main(argv):
    seen["argv"] = list(argv)
    seen["type"] = tqdm.tqdm.__name__
)");
        const Outcome outcome = separate(job());
        QVERIFY(!outcome.failure && !outcome.cancelled);
        QStringList expected = engineArguments(job(), std::nullopt);
        QCOMPARE(QString::fromStdString(test::evalPython("'\\n'.join(standin['seen']['argv'])")), expected.join(u'\n'));
        QCOMPARE(test::evalPython("standin['seen']['type']"), std::string("ProgressHook"));
    }

    // Shift count 1: 4 expected passes of 10 chunks. Each counter is closed twice
    // and counted once, so the next pass goes on from where the last one ended.
    void percentagesFromTheCounters()
    {
        const test::StandInEntry entry(std::string("passes, chunks = 4, 10\n") + passesSource);
        const Outcome outcome = separate(job(1));
        QVERIFY(!outcome.failure && !outcome.cancelled);
        QVERIFY(outcome.reportsWellFormed);
        const QList<int> expected{2,  5,  7,  10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37, 40, 42, 45, 47, 50,
                                  52, 55, 57, 60, 62, 65, 67, 70, 72, 75, 77, 80, 82, 85, 87, 90, 92, 95, 97, 80};
        QCOMPARE(outcome.pcts, expected);
    }

    void percentagesStayBelow100PastTheEstimate()
    {
        const test::StandInEntry entry(std::string("passes, chunks = 30, 3\n") + passesSource);
        const Outcome outcome = separate(job(1));
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.pcts.size(), 90);
        for (int pct : outcome.pcts)
            QVERIFY2(pct >= 0 && pct <= 99, qPrintable(QString::number(pct)));
    }

    void counterWithoutTotalReportsNothing()
    {
        const test::StandInEntry entry(R"(
import tqdm
def main(argv):
    for total in (None, 0):
        counter = tqdm.tqdm(total=total)
        counter.update(5)
        counter.close()
    counter = tqdm.tqdm(total=10)
    counter.update(1)
)");
        const Outcome outcome = separate(job(2));
        QVERIFY(!outcome.failure);
        // Only the counter with a total reports, as the first of 8 passes of 10 chunks.
        QCOMPARE(outcome.pcts, QList<int>{1});
    }

    // Cancel takes effect at the next advance of any counter, from inside the
    // engine, and the engine's own `except Exception` does not stop it.
    void cancelAtTheNextAdvance_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("cancelAt"); // reports before Cancel; 0: pressed before the engine started
        QTest::addColumn<int>("countLeft");
        QTest::addColumn<int>("reports");

        QTest::newRow("during a pass") << QStringLiteral("10") << 3 << 3 << 3;
        QTest::newRow("before the first advance") << QStringLiteral("10") << 0 << 0 << 0;
        QTest::newRow("counter without total") << QStringLiteral("None") << 0 << 0 << 0;
    }
    void cancelAtTheNextAdvance()
    {
        QFETCH(QString, total);
        QFETCH(int, cancelAt);
        QFETCH(int, countLeft);
        QFETCH(int, reports);

        const test::StandInEntry entry("total = " + total.toStdString() + R"(
import tqdm
seen = {"swallowed": 0, "finished": False}
def main(argv):
    counter = tqdm.tqdm(total=total)
    try:
        for _ in range(10):
            counter.update()
    except Exception:
        seen["swallowed"] += 1
    finally:
        seen["count"] = counter.n
    seen["finished"] = True
)");
        const Outcome outcome = cancelAt == 0 ? separate(job(), std::nullopt, true) : separate(job(), cancelAt);
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.pcts.size(), reports);
        QCOMPARE(test::evalPython("standin['seen']['count']"), std::to_string(countLeft));
        QCOMPARE(test::evalPython("standin['seen']['swallowed']"), std::string("0"));
        QCOMPARE(test::evalPython("standin['seen']['finished']"), std::string("False"));
    }

    // How each way out of the engine reaches the batch. The engine ends some
    // failures by asking the process to exit; that must only end the file, with
    // the message the child-process mode gives for the same exit code.
    void outcomes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("kind"); // empty: the file was separated
        QTest::addColumn<QString>("message");

        QTest::newRow("return") << QStringLiteral("return") << QString() << QString();
        QTest::newRow("engine failure") << QStringLiteral("raise ValueError('bad input: x.wav')")
                                        << QStringLiteral("ValueError") << QStringLiteral("bad input: x.wav");
        QTest::newRow("failure without message")
            << QStringLiteral("raise RuntimeError()") << QStringLiteral("RuntimeError") << QString();
        QTest::newRow("sys.exit(1)") << QStringLiteral("import sys; sys.exit(1)") << QStringLiteral("EngineError")
                                     << QStringLiteral("demucs failed (code 1)");
        QTest::newRow("SystemExit(3)") << QStringLiteral("raise SystemExit(3)") << QStringLiteral("EngineError")
                                       << QStringLiteral("demucs failed (code 3)");
        QTest::newRow("exit with a message")
            << QStringLiteral("raise SystemExit('no such model')") << QStringLiteral("EngineError")
            << QStringLiteral("demucs failed (code 1)");
        QTest::newRow("engine's fatal()") << QStringLiteral("from dora.log import fatal; fatal('bad model')")
                                          << QStringLiteral("EngineError") << QStringLiteral("demucs failed (code 1)");
        // A child that exits with 0 has succeeded; the batch then finds out what it left.
        QTest::newRow("sys.exit()") << QStringLiteral("import sys; sys.exit()") << QString() << QString();
        QTest::newRow("SystemExit(0)") << QStringLiteral("raise SystemExit(0)") << QString() << QString();
        QTest::newRow("KeyboardInterrupt")
            << QStringLiteral("raise KeyboardInterrupt") << QStringLiteral("KeyboardInterrupt") << QString();
    }
    void outcomes()
    {
        QFETCH(QString, body);
        QFETCH(QString, kind);
        QFETCH(QString, message);

        const test::StandInEntry entry(R"(
import tqdm
def main(argv):
    counter = tqdm.tqdm(total=4)
    counter.update()
    )" + body.toStdString() + "\n");
        const Outcome outcome = separate(job());
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.pcts.size(), 1);
        if (kind.isEmpty()) {
            QVERIFY2(!outcome.failure, outcome.failure ? qPrintable(outcome.failure->message()) : "");
            return;
        }
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind(), kind);
        QCOMPARE(outcome.failure->message(), message);
        // The error log names where inside the engine it happened.
        QVERIFY2(outcome.failure->where().contains(QStringLiteral("<stand-in engine>")) ||
                     outcome.failure->where().contains(QStringLiteral("dora")),
                 qPrintable(outcome.failure->where()));
    }

    // An engine module that imported the counter type by name sees the hook too.
    void typeImportedByNameIsReplaced()
    {
        test::runPython("import sys, types, tqdm\n"
                        "importer = types.ModuleType('demucs._by_name')\n"
                        "importer.tqdm = tqdm.tqdm\n"
                        "sys.modules['demucs._by_name'] = importer\n");
        {
            const test::StandInEntry entry(R"(
import sys
seen = {}
def main(argv):
    seen["type"] = sys.modules["demucs._by_name"].tqdm.__name__
)");
            QVERIFY(!separate(job()).failure);
            QCOMPARE(test::evalPython("standin['seen']['type']"), std::string("ProgressHook"));
        }
        QCOMPARE(test::evalPython("sys.modules['demucs._by_name'].tqdm is tqdm.std.tqdm"), std::string("True"));
        test::runPython("del sys.modules['demucs._by_name']");
    }

    // A windowed process may have no standard streams; the engine writes to both.
    void missingStandardStreamsGetSinks()
    {
        test::runPython("import sys\nsys.stdout = None\nsys.stderr = None\n");
        Outcome outcome;
        {
            const test::StandInEntry entry(R"(
import sys, tqdm
def main(argv):
    print("Separating track", file=sys.stdout)
    print("warning", file=sys.stderr)
    counter = tqdm.tqdm(total=2)
    counter.update(2)
    counter.close()
)");
            outcome = separate(job());
        }
        const std::string streams = test::evalPython("(sys.stdout is not None, sys.stderr is not None)");
        test::runPython("sys.stdout = sys.__stdout__\nsys.stderr = sys.__stderr__\n");
        QVERIFY2(!outcome.failure, outcome.failure ? qPrintable(outcome.failure->message()) : "");
        QCOMPARE(streams, std::string("(True, True)"));
        QCOMPARE(outcome.pcts.size(), 1);
    }

    // The in-process engine computes on Velmo's thread count, read by torch when it loaded.
    void engineThreadCount()
    {
        const test::StandInEntry entry("def main(argv):\n    pass\n");
        QVERIFY(!separate(job()).failure);
        QCOMPARE(test::evalPython("__import__('torch').get_num_threads()"), std::to_string(defaultEngineThreads()));
    }

    void flushDenormalIsOn()
    {
        const test::StandInEntry entry("def main(argv):\n    pass\n");
        QVERIFY(!separate(job()).failure);
        // LibTorch's own example: with flush-denormal on, a denormal becomes 0.
        QCOMPARE(test::evalPython("__import__('torch').tensor([1e-323], dtype=__import__('torch').float64)[0].item()"),
                 std::string("0.0"));
    }

    // A counter that outlives its call (closed later by the garbage collector)
    // neither reports nor counts into the next file.
    void counterOutlivingItsCall()
    {
        test::runPython("kept = []");
        {
            const test::StandInEntry entry(R"(
import __main__, tqdm
def main(argv):
    counter = tqdm.tqdm(total=10)
    counter.update(4)
    __main__.kept.append(counter)
)");
            QCOMPARE(separate(job(1)).pcts, QList<int>{10});
        }
        test::runPython("kept[0].update(1)\nkept[0].close()\nkept.clear()\n");
        const test::StandInEntry entry(std::string("passes, chunks = 1, 10\n") + passesSource);
        QCOMPARE(separate(job(1)).pcts.first(), 2); // 1 of 40: nothing left over from the call before
    }
};

QTEST_GUILESS_MAIN(TestProgressHook)
#include "tst_progresshook.moc"
