// The batch session's Cancel belongs to one batch: pressed before a batch, after
// one or during one, it never reaches the next batch, whose engine calls get a
// stop of their own and run every file.
#include "core/common/failure.h"
#include "core/process/childprocess.h"
#include "core/run/batchsession.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace velmo;

namespace {

class StatusView final : public BatchView {
public:
    QStringList statuses;

    void setStatus(const QString& msg) override { statuses << msg; }
    void setProgress(const QString&) override {}
    void setProgressValue(double) override {}
    void markFile(const FileRowRef&, const QString&) override {}
    void resetButtons() override {}
};

class EndEvents final : public BatchEvents {
public:
    int ended = 0;
    BatchOutcome outcome;

    void batchStarted(const QStringList&) override {}
    void batchProgress(double, int) override {}
    void batchEnded(const BatchOutcome& o) override
    {
        outcome = o;
        ++ended;
    }
};

// What the engine saw of each call's stop, on the worker.
struct EngineCalls {
    std::mutex mutex;
    QList<std::stop_token> stops;
    QList<bool> stoppedAtStart;
    bool holdUntilStopped = false; // the next call waits for its stop, then is cancelled
};

// Writes the four stems, or (holdUntilStopped) waits for the call's stop.
class StemWritingEngine final : public Engine {
public:
    explicit StemWritingEngine(EngineCalls& calls) : m_calls(calls) {}

    void separate(const EngineJob& job, const EngineReports&) override
    {
        bool hold = false;
        {
            const std::lock_guard lock(m_calls.mutex);
            m_calls.stops << job.stop;
            m_calls.stoppedAtStart << job.stop.stop_requested();
            hold = std::exchange(m_calls.holdUntilStopped, false);
        }
        if (job.stop.stop_requested())
            throw CancelledByUser();
        if (hold) {
            // Bounded only so that a stop that never comes fails the test rather than hangs it.
            const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!job.stop.stop_requested() && std::chrono::steady_clock::now() < giveUpAt)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!job.stop.stop_requested())
                throw Failure(QStringLiteral("EngineError"), QStringLiteral("the stop never reached the engine"));
            throw CancelledByUser();
        }
        QDir().mkpath(job.engine_folder);
        for (const QString& stem : job.selected_stems)
            test::writeFile(QDir(job.engine_folder).filePath(stem + QStringLiteral(".wav")), "stem");
    }

private:
    EngineCalls& m_calls;
};

// The niceness a program it starts is given: what the engine's own threads and
// processes run at.
int childNiceness()
{
    auto child = ChildProcess::start(QStringLiteral("nice"), {}, {}, ChildProcess::Input::None);
    QByteArray out;
    for (QByteArray chunk = child->read(); !chunk.isEmpty(); chunk = child->read())
        out += chunk;
    child->waitForExit();
    child->reap();
    return out.trimmed().toInt();
}

class NicenessEngine final : public Engine {
public:
    explicit NicenessEngine(std::atomic<int>& seen) : m_seen(seen) {}
    void separate(const EngineJob&, const EngineReports&) override { m_seen = childNiceness(); }

private:
    std::atomic<int>& m_seen;
};

} // namespace

class TestBatchSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QObject m_postTarget;
    StatusView m_view;
    EndEvents m_events;
    EngineCalls m_calls;

    QList<BatchFile> files(int n) const
    {
        QList<BatchFile> list;
        for (int i = 1; i <= n; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("song%1.mp3").arg(i));
            test::writeFile(path, "audio");
            list.append({path, std::make_shared<FileRow>()});
        }
        return list;
    }
    static BatchParams allStems()
    {
        return {{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")},
                2,
                QString()};
    }
    // Starts a batch and waits for its end.
    void runBatch(BatchSession& session, int n)
    {
        const int ended = m_events.ended;
        QVERIFY(session.start(files(n), allStems()));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.ended > ended, 60000);
        QTRY_VERIFY(!session.state().running);
    }

private Q_SLOTS:
    // The batch's engine yields the processor: it runs niced below the thread that
    // started the batch (the window's, the player's sound), and so does whatever it starts.
    void theEngineYieldsToTheWindow()
    {
        std::atomic<int> seen{-100};
        BatchSession session([&seen] { return std::make_unique<NicenessEngine>(seen); }, [] { return QString(); },
                             &m_postTarget, &m_view, m_dir.filePath(QStringLiteral("error.log")), {}, &m_events);
        const int ended = m_events.ended;
        QVERIFY(session.start(files(1), allStems()));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.ended > ended, 60000);
        const int ours = childNiceness();
        QCOMPARE(seen.load(), std::min(ours + 10, 19));
    }

    void aCancelStaysWithItsBatch_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the first batch") << QStringLiteral("before");
        QTest::newRow("after a batch ended") << QStringLiteral("after");
        QTest::newRow("during the batch before") << QStringLiteral("during");
    }
    void aCancelStaysWithItsBatch()
    {
        QFETCH(QString, when);
        const int endedBefore = m_events.ended;
        m_calls.stops.clear();
        m_calls.stoppedAtStart.clear();
        BatchSession session([this] { return std::make_unique<StemWritingEngine>(m_calls); }, [] { return QString(); },
                             &m_postTarget, &m_view, m_dir.filePath(QStringLiteral("error.log")), {}, &m_events);
        if (when == u"before") {
            session.cancel();
        } else if (when == u"after") {
            runBatch(session, 1);
            session.cancel();
        } else {
            m_calls.holdUntilStopped = true;
            QVERIFY(session.start(files(1), allStems()));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const std::lock_guard lock(m_calls.mutex);
                    return !m_calls.stops.isEmpty();
                }(),
                60000);
            session.cancel();
            QTRY_VERIFY_WITH_TIMEOUT(m_events.ended > endedBefore && !session.state().running, 60000);
            QVERIFY(m_events.outcome.cancelled);
            QCOMPARE(m_view.statuses.last(), QStringLiteral("Cancelled"));
        }
        const qsizetype callsBefore = m_calls.stops.size();
        m_view.statuses.clear();

        runBatch(session, 2);
        QVERIFY(!m_events.outcome.cancelled);
        QCOMPARE(m_events.outcome.done, 2);
        QCOMPARE(m_view.statuses.last(), QStringLiteral("Done!"));
        QVERIFY(!session.state().cancel_requested());
        const std::lock_guard lock(m_calls.mutex);
        QCOMPARE(m_calls.stops.size(), callsBefore + 2);
        for (qsizetype i = callsBefore; i < m_calls.stops.size(); ++i) {
            QVERIFY(!m_calls.stoppedAtStart.at(i));
            QVERIFY(!m_calls.stops.at(i).stop_requested());
            // Cancel can reach the call: its token belongs to the running batch.
            QVERIFY(m_calls.stops.at(i).stop_possible());
            for (qsizetype earlier = 0; earlier < callsBefore; ++earlier)
                QVERIFY(m_calls.stops.at(i) != m_calls.stops.at(earlier));
        }
    }
};

QTEST_GUILESS_MAIN(TestBatchSession)
#include "tst_batchsession.moc"
