// Cancel's interruption of the in-process engine, with the engine's entry
// replaced by short Python stand-ins that do what the real engine cannot be made
// to do on demand: compute without ever advancing a counter, sit in a native
// operation, draw a progress bar, or return just as Cancel is pressed.
#include "core/common/failure.h"
#include "embeddedtest.h"
#include "inprocess/engineinterrupter.h"
#include "inprocess/inprocessengine.h"
#include "packagedapp.h"
#include "support/testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>

using namespace velmo;
namespace py = pybind11;

namespace {

enum class Ending { Separated, Cancelled, Failed };

// The in-process engine with Cancel's interruption, as DemucsApp wires it, run
// on the calling thread. Python code can press Cancel through
// `__main__.press_cancel()`, as the UI thread would.
class InterruptibleEngine {
public:
    InterruptibleEngine() : m_engine([] { return std::optional<QString>(); })
    {
        test::startPython();
        const py::gil_scoped_acquire gil;
        const py::module_ main = py::module_::import("__main__");
        main.attr("press_cancel") = py::cpp_function([this] { press(); });
        // An object whose end gives the GIL away, with no Python code after it,
        // until the interrupter has acted (it says "still stopping" only after it
        // has set the interruption and the call is still running).
        main.attr("gil_gap") = py::cpp_function([this] {
            return py::capsule(this, [](void* self) {
                auto* engine = static_cast<InterruptibleEngine*>(self);
                const int before = engine->m_stillStopping;
                const py::gil_scoped_release release;
                while (engine->m_stillStopping == before)
                    std::this_thread::yield();
            });
        });
    }
    ~InterruptibleEngine()
    {
        const py::gil_scoped_acquire gil;
        const py::module_ main = py::module_::import("__main__");
        main.attr("press_cancel") = py::none();
        main.attr("gil_gap") = py::none();
    }

    void press() { m_stop.request_stop(); }

    // One file, as a batch's next file: the Cancel of the last one is gone.
    // `cancelledBefore`: Cancel was pressed before the call.
    Ending separate(bool cancelledBefore = false)
    {
        m_stop = std::stop_source();
        if (cancelledBefore)
            press();
        EngineJob job;
        job.filepath = QStringLiteral("/music/song.wav");
        job.stop = m_stop.get_token();
        EngineReports reports;
        reports.stillStopping = [this] { ++m_stillStopping; };
        try {
            m_engine.separate(job, reports);
            return Ending::Separated;
        } catch (const CancelledByUser&) {
            return Ending::Cancelled;
        } catch (const Failure& failure) {
            qWarning("engine failure: %s", qPrintable(failure.message()));
            return Ending::Failed;
        }
    }

    int stillStoppingNotices() const { return m_stillStopping; }

private:
    std::atomic<int> m_stillStopping{0};
    std::stop_source m_stop; // the Cancel of the file in hand, pressed on the engine's thread
    InProcessEngine m_engine;
};

// Whether another thread can take the process-wide locks of tqdm's progress
// counters (without waiting: a lock left held must fail the test, not hang it).
bool counterLocksAreFree()
{
    test::runPython(R"(
import threading
from tqdm.std import TqdmDefaultWriteLock
locks_free = []
def try_locks():
    free = True
    for lock in (getattr(TqdmDefaultWriteLock, "mp_lock", None), TqdmDefaultWriteLock.th_lock):
        if lock is None:
            continue
        if lock.acquire(False):
            lock.release()
        else:
            free = False
    locks_free.append(free)
prober = threading.Thread(target=try_locks)
prober.start()
prober.join()
)");
    return test::evalPython("locks_free[0]") == "True";
}

} // namespace

class TestEngineInterrupt : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        test::startPython();
        // Frequent hand-overs of the GIL make the interrupter's thread meet the
        // engine's at many more points than the default 5 ms would.
        test::runPython("import sys\nsys.setswitchinterval(0.0002)\n");
    }
    void cleanup() { QVERIFY(test::engineCounterTypeIsOwn()); }

    // The engine computes and never advances a counter: before, Cancel waited for
    // the end of the file; now the window's Cancel stops it at once.
    void cancelWithoutAnAdvance()
    {
        const test::StandInEntry entry(R"(
seen = {"running": False}
def main(argv):
    seen["running"] = True
    n = 0
    while True:
        n += 1
)");
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("noadvance")));
        DemucsApp& app = packaged.app();
        const QString song = m_dir.filePath(QStringLiteral("song.wav"));
        QVERIFY(test::writeToneWav(song, 1.0));
        app._on_drop({song});
        app._start();
        QTRY_VERIFY_WITH_TIMEOUT(test::evalPython("standin['seen']['running']") == "True", 60000);
        QTest::mouseClick(app.widgets().btn_cancel, Qt::LeftButton);
        QVERIFY(packaged.waitForIdle(60000));

        QCOMPARE(packaged.rowText(0), QStringLiteral("-"));
        QVERIFY2(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled  ")),
                 qPrintable(app.widgets().progress_frame_label->text()));
        QVERIFY(!QFile::exists(packaged.errorLog()));
    }

    // Cancel pressed before the call: it throws at once and runs none of the
    // engine's code; the next file's call runs.
    void cancelBeforeTheCallRunsNothing()
    {
        InterruptibleEngine engine;
        const test::StandInEntry entry(R"(
seen = {"calls": 0}
def main(argv):
    seen["calls"] += 1
)");
        QCOMPARE(engine.separate(true), Ending::Cancelled);
        QCOMPARE(test::evalPython("standin['seen']['calls']"), std::string("0"));
        QCOMPARE(engine.separate(), Ending::Separated);
        QCOMPARE(test::evalPython("standin['seen']['calls']"), std::string("1"));
    }

    // A native operation cannot be interrupted: until it returns, the status line
    // says so, and then the batch ends as cancelled.
    void cancellingWhileANativeOperationRuns()
    {
        const test::StandInEntry entry(R"(
import time
seen = {"sleeping": False}
def main(argv):
    seen["sleeping"] = True
    time.sleep(1.5)
    while True:
        pass
)");
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("native")));
        DemucsApp& app = packaged.app();
        const QString song = m_dir.filePath(QStringLiteral("native.wav"));
        QVERIFY(test::writeToneWav(song, 1.0));
        app._on_drop({song});
        app._start();
        QTRY_VERIFY_WITH_TIMEOUT(test::evalPython("standin['seen']['sleeping']") == "True", 60000);
        QTest::mouseClick(app.widgets().btn_cancel, Qt::LeftButton);
        QVERIFY(packaged.waitForIdle(60000));

        const QStringList statuses = packaged.statuses();
        qsizetype cancelling = -1;
        for (qsizetype i = 0; i < statuses.size() && cancelling < 0; ++i) {
            if (statuses.at(i).startsWith(QStringLiteral("Cancelling...")))
                cancelling = i;
        }
        QVERIFY2(cancelling >= 0, qPrintable(statuses.join(u'|')));
        QVERIFY2(statuses.last().startsWith(QStringLiteral("Cancelled  ")), qPrintable(statuses.join(u'|')));
        QCOMPARE(packaged.rowText(0), QStringLiteral("-"));
    }

    // Cancel pressed as the engine returns, over many timings: whether the
    // interruption reaches that call or comes too late for it, it never reaches
    // the Python code that follows on the thread nor the next file's call.
    void aimedOnlyAtTheCallInProgress()
    {
        InterruptibleEngine engine;
        int cancelled = 0;
        int separated = 0;
        for (int spin : {0, 1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000}) {
            for (int round = 0; round < 4; ++round) {
                const test::StandInEntry entry("spin = " + std::to_string(spin) + R"(
import __main__
def main(argv):
    __main__.press_cancel()
    for _ in range(spin):
        pass
)");
                const Ending first = engine.separate();
                QVERIFY(first != Ending::Failed);
                (first == Ending::Cancelled ? cancelled : separated) += 1;
                // Python code after the call, on the same thread.
                test::runPython("after = 0\nfor _ in range(20000):\n    after += 1\n");
                QCOMPARE(test::evalPython("after"), std::string("20000"));

                const test::StandInEntry next(R"(
def main(argv):
    total = 0
    for i in range(20000):
        total += i
)");
                QCOMPARE(engine.separate(), Ending::Separated);
            }
        }
        // Both sides of the race were met.
        QVERIFY2(cancelled > 0 && separated > 0,
                 qPrintable(QStringLiteral("%1 cancelled, %2 returned first").arg(cancelled).arg(separated)));
    }

    // The interruption is set after the engine's last Python statement, while it
    // returns (its frame's end gives the GIL away): it is never raised in that
    // call, and must not be raised in anything that follows either.
    void interruptionLeftOverWhenTheCallReturns()
    {
        test::runPython("sys.setswitchinterval(5.0)\n"); // no hand-over but the one in the gap
        InterruptibleEngine engine;
        {
            const test::StandInEntry entry(R"(
import __main__
def main(argv):
    gap = __main__.gil_gap()
    __main__.press_cancel()
)");
            QCOMPARE(engine.separate(), Ending::Separated);
        }
        test::runPython("sys.setswitchinterval(0.0002)\n"
                        "after = 0\nfor _ in range(20000):\n    after += 1\n");
        QCOMPARE(test::evalPython("after"), std::string("20000"));
        const test::StandInEntry next("def main(argv):\n    sum(range(1000))\n");
        QCOMPARE(engine.separate(), Ending::Separated);
    }

    // Cancel pressed while the engine draws its progress bar, under tqdm's lock:
    // the interruption waits until the bar is drawn and the lock released, so a
    // later batch (another thread) can still draw its own.
    void neverInsideTheProgressCounter()
    {
        InterruptibleEngine engine;
        for (int round = 0; round < 5; ++round) {
            const test::StandInEntry entry(R"(
import io, time, tqdm, __main__
pressed = [False]

def spin(seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass

class SlowTerminal(io.StringIO):
    def write(self, text):
        if not pressed[0]:
            pressed[0] = True
            __main__.press_cancel()
        spin(0.02)
        return len(text)

def main(argv):
    bar = tqdm.tqdm(total=None, file=SlowTerminal(), mininterval=0)
    while True:
        bar.refresh()
        spin(0.005)
)");
            QCOMPARE(engine.separate(), Ending::Cancelled);
            QVERIFY(counterLocksAreFree());
        }
    }
};

QTEST_MAIN(TestEngineInterrupt)
#include "tst_engineinterrupt.moc"
