#include "core/common/failure.h"
#include "core/process/childprocess.h"
#include "core/process/outputtail.h"
#include "core/run/childengine.h"
#include "core/run/engineargs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace velmo;

namespace {

struct Reported {
    int pass_idx, total_passes, pass_pct;
    bool operator==(const Reported&) const = default;
};

} // namespace

class TestChildEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcessEngine> m_engine; // the engine of run(), made anew for each test

    QString script(const QString& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("script-%1.txt").arg(++m_scripts));
        test::writeFile(path, text.toUtf8());
        return path;
    }
    int m_scripts = 0;

    EngineJob job(const QString& source = QString())
    {
        EngineJob j;
        j.filepath = source.isEmpty() ? m_dir.filePath(QStringLiteral("song.wav")) : source;
        j.shifts = 2;
        return j;
    }

    // Runs the stand-in with the given script, the job's stop being m_stop's;
    // answers the reports, or rethrows.
    QList<Reported> run(const QString& scriptText, const EngineJob& j)
    {
        m_engine = std::make_unique<ChildProcessEngine>(
            QStringList{QStringLiteral(VELMO_STANDIN_ENGINE), script(scriptText)}, nullptr, m_exitGrace);
        EngineJob stoppable = j;
        stoppable.stop = m_stop.get_token();
        QList<Reported> reports;
        EngineReports to;
        to.progress = [&](int p, int t, int pct) { reports.append({p, t, pct}); };
        m_engine->separate(stoppable, to);
        return reports;
    }

    QString failureOf(const QString& scriptText)
    {
        try {
            run(scriptText, job());
        } catch (const Failure& f) {
            return f.kind() + QStringLiteral(": ") + f.message();
        }
        return QStringLiteral("no failure");
    }

    // Waits until the stand-in has written its process id.
    static pid_t waitForPid(const QString& path)
    {
        for (int i = 0; i < 500 && !QFileInfo::exists(path); ++i)
            QTest::qWait(10);
        return static_cast<pid_t>(test::readFile(path).toInt());
    }

    // The engine of run() as soon as it runs its child (run() is called on another thread).
    ChildProcessEngine& runningEngine(const QString& pidFile)
    {
        const pid_t pid = waitForPid(pidFile);
        [&] { QVERIFY(pid > 0); }();
        return *m_engine;
    }

    // The Cancel of run()'s batch, made anew for each test.
    std::stop_source m_stop;
    std::chrono::milliseconds m_exitGrace = ENGINE_EXIT_GRACE;

private Q_SLOTS:
    void init()
    {
        m_engine.reset();
        m_stop = std::stop_source();
        m_exitGrace = ENGINE_EXIT_GRACE;
    }

    void argumentsReachTheEngineUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << QStringLiteral("my song (live).wav");
        QTest::newRow("quotes") << QStringLiteral("it's \"the\" one.wav");
        QTest::newRow("unicode") << QStringLiteral("Größe – 東京.flac");
        QTest::newRow("leading dash") << QStringLiteral("-n evil.wav");
        QTest::newRow("shell text") << QStringLiteral("$(touch pwned); `id`.mp3");
    }
    void argumentsReachTheEngineUnchanged()
    {
        QFETCH(QString, name);
        const QString outDir = m_dir.filePath(QStringLiteral("-out dir"));
        EngineJob j = job(m_dir.filePath(name));
        j.output_dir = outDir;
        j.use_two_stems = true;
        j.selected_stems = {QStringLiteral("drums")};
        const QString argvFile = m_dir.filePath(QStringLiteral("argv.txt"));
        run(QStringLiteral("argv ") + argvFile + u'\n', j);
        const QStringList seen = QString::fromUtf8(test::readFile(argvFile)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(seen, engineArguments(j, std::nullopt));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("pwned"))));
    }

    // The engine computes with the thread count Velmo chose (VELMO_ENGINE_THREADS
    // overrides it, 0 leaves it to the engine), with OpenMP's threads sleeping
    // rather than spinning when there are several; the rest of its environment
    // is ours.
    void threadCountInTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("override"); // empty: not set
        QTest::addColumn<QString>("threads");
        QTest::addColumn<QString>("waitPolicy");
        const QString ideal = QString::number(QThread::idealThreadCount());
        const QString idealPolicy =
            QThread::idealThreadCount() > 1 ? QStringLiteral("PASSIVE") : QStringLiteral("<unset>");
        const QString ours = QStringLiteral("5"); // this process's own OMP_NUM_THREADS
        QTest::newRow("Velmo's choice") << QByteArray() << ideal << idealPolicy;
        QTest::newRow("overridden") << QByteArray("3") << QStringLiteral("3") << QStringLiteral("PASSIVE");
        QTest::newRow("one thread") << QByteArray("1") << QStringLiteral("1") << QStringLiteral("<unset>");
        QTest::newRow("left to the engine") << QByteArray("0") << ours << QStringLiteral("<unset>");
        QTest::newRow("not a number") << QByteArray("many") << ideal << idealPolicy;
    }
    void threadCountInTheEnvironment()
    {
        QFETCH(QByteArray, override);
        QFETCH(QString, threads);
        QFETCH(QString, waitPolicy);
        qputenv("OMP_NUM_THREADS", "5");
        qunsetenv("OMP_WAIT_POLICY");
        qputenv("VELMO_TEST_MARK", "kept");
        if (override.isEmpty())
            qunsetenv("VELMO_ENGINE_THREADS");
        else
            qputenv("VELMO_ENGINE_THREADS", override);
        const QString seen = m_dir.filePath(QStringLiteral("env-"));
        run(QStringLiteral("env OMP_NUM_THREADS %1threads\nenv OMP_WAIT_POLICY %1policy\nenv VELMO_TEST_MARK %1mark\n")
                .arg(seen),
            job());
        qunsetenv("VELMO_ENGINE_THREADS");
        qunsetenv("OMP_NUM_THREADS");
        qunsetenv("VELMO_TEST_MARK");
        QCOMPARE(QString::fromUtf8(test::readFile(seen + QStringLiteral("threads"))), threads);
        QCOMPARE(QString::fromUtf8(test::readFile(seen + QStringLiteral("policy"))), waitPolicy);
        QCOMPARE(QString::fromUtf8(test::readFile(seen + QStringLiteral("mark"))), QStringLiteral("kept"));
    }

    // A wait policy the user set is theirs.
    void usersWaitPolicyStays()
    {
        qputenv("VELMO_ENGINE_THREADS", "2");
        qputenv("OMP_WAIT_POLICY", "ACTIVE");
        const QString seen = m_dir.filePath(QStringLiteral("policy-active"));
        run(QStringLiteral("env OMP_WAIT_POLICY %1\n").arg(seen), job());
        qunsetenv("VELMO_ENGINE_THREADS");
        qunsetenv("OMP_WAIT_POLICY");
        QCOMPARE(QString::fromUtf8(test::readFile(seen)), QStringLiteral("ACTIVE"));
    }

    // The engine's large tensors are served from the heap and kept there (the
    // allocator's settings reach it through GLIBC_TUNABLES), unless the user
    // tuned the allocator: an empty value counts as theirs too.
    void allocatorSettingsInTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("users"); // GLIBC_TUNABLES; null: not set
        QTest::addColumn<QString>("seen");
        QTest::newRow("Velmo's") << QByteArray()
                                 << QStringLiteral("glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1073741824");
        QTest::newRow("the user's") << QByteArray("glibc.malloc.arena_max=2")
                                    << QStringLiteral("glibc.malloc.arena_max=2");
        QTest::newRow("the user's, empty") << QByteArray("") << QString();
    }
    void allocatorSettingsInTheEnvironment()
    {
        QFETCH(QByteArray, users);
        QFETCH(QString, seen);
        if (users.isNull())
            qunsetenv("GLIBC_TUNABLES");
        else
            qputenv("GLIBC_TUNABLES", users);
        const QString written =
            m_dir.filePath(QStringLiteral("tunables-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        run(QStringLiteral("env GLIBC_TUNABLES %1\n").arg(written), job());
        qunsetenv("GLIBC_TUNABLES");
        QCOMPARE(QString::fromUtf8(test::readFile(written)), seen);
    }

    void progressFollowsTheOutput()
    {
        // CR-only rewrites on stderr, a bag line on stdout arriving late, empty and noise lines.
        const QString text = QStringLiteral("err \\r  0%%|\\r 50%%|\\r100%%|\\n\n"
                                            "out Selected model is a bag of 4 models.\\n\n"
                                            "err \\n\\r  0%%|\\r100%%|\\n\n"
                                            "out some noise\\n\\n\\n\n"
                                            "err \\r  3%%|\\n\n")
                                 .replace(QStringLiteral("%%"), QStringLiteral("%"));
        const QList<Reported> reports = run(text, job());
        const QList<Reported> expected{{0, 2, 0}, {0, 2, 50}, {0, 2, 100}, {1, 8, 0}, {1, 8, 100}, {2, 8, 3}};
        QCOMPARE(reports, expected);
    }

    void multiByteCharacterSplitAcrossReads()
    {
        // "ü" is C3 BC: the two bytes arrive in separate reads.
        const QList<Reported> reports = run(QStringLiteral("out \\xC3\nsleep 50\nout \\xBC 42%|\\n\n"), job());
        QCOMPARE(reports, (QList<Reported>{{0, 2, 42}}));
    }

    void floodOfLines()
    {
        const QList<Reported> reports = run(QStringLiteral("flood 200000\n"), job());
        QCOMPARE(reports.size(), 200000);
        QCOMPARE(reports.last().pass_pct, 199999 % 101);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("failure");
        QTest::newRow("exit 1") << QStringLiteral("out bag of 4 models\\n\nexit 1\n")
                                << QStringLiteral("EngineError: demucs failed (code 1)");
        QTest::newRow("exit 255") << QStringLiteral("exit 255\n")
                                  << QStringLiteral("EngineError: demucs failed (code 255)");
        QTest::newRow("killed") << QStringLiteral("raise 9\n")
                                << QStringLiteral("EngineError: demucs failed (code -9)");
        QTest::newRow("terminated") << QStringLiteral("raise 15\n")
                                    << QStringLiteral("EngineError: demucs failed (code -15)");
        QTest::newRow("undecodable output")
            << QStringLiteral("out \\xFF\\xFE\\n\nsleep 30000\n")
            << QStringLiteral("UnicodeDecodeError: the engine's output is not valid text in the system's encoding");
        QTest::newRow("exit 0") << QStringLiteral("exit 0\n") << QStringLiteral("no failure");
    }
    void failures()
    {
        QFETCH(QString, script);
        QFETCH(QString, failure);
        QCOMPARE(failureOf(script), failure);
        QVERIFY(!m_engine->runningChild());
    }

    // A failed engine's last lines of both streams go with the failure, as a terminal
    // would show them: a progress bar in its last state only.
    void failureCarriesTheEngineOutputTail()
    {
        QString script =
            QStringLiteral("err \\r  0%%|\\r 50%%|\\r100%%|\\n\n").replace(QStringLiteral("%%"), QStringLiteral("%"));
        QStringList expected{QStringLiteral("100%|")};
        for (int i = 1; i <= 25; ++i) {
            script += QStringLiteral("out line %1\\n\n").arg(i);
            expected << QStringLiteral("line %1").arg(i);
        }
        script += QStringLiteral("err Could not load file\\n\nexit 1\n");
        expected << QStringLiteral("Could not load file");
        try {
            run(script, job());
            QFAIL("expected a failure");
        } catch (const Failure& f) {
            QCOMPARE(f.message(), QStringLiteral("demucs failed (code 1)"));
            QCOMPARE(f.engineOutput(), expected.mid(expected.size() - OutputTail::MAX_LINES).join(u'\n'));
        }
    }

    void missingLauncher()
    {
        ChildProcessEngine engine({m_dir.filePath(QStringLiteral("no-such-engine"))}, nullptr);
        try {
            engine.separate(job(), {});
            QFAIL("expected a failure");
        } catch (const Failure& f) {
            QCOMPARE(f.kind(), QStringLiteral("OSError"));
            QVERIFY2(f.message().contains(QStringLiteral("No such file or directory")), qPrintable(f.message()));
        }
        QVERIFY(!engine.runningChild());
    }

    void cancelTerminatesTheChildAtOnce_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("exitsCleanly");
        QTest::newRow("terminated by SIGTERM") << QStringLiteral("sleep 60000\n") << false;
        // A child that ignores SIGTERM for a while is still waited for; Cancel wins over its exit code 0.
        QTest::newRow("ignores SIGTERM, exits 0") << QStringLiteral("ignoreterm\nsleep 300\nexit 0\n") << true;
    }
    void cancelTerminatesTheChildAtOnce()
    {
        QFETCH(QString, tail);
        const QString pidFile = m_dir.filePath(QStringLiteral("pid-%1").arg(m_scripts));
        const QString text = QStringLiteral("err \\r 10%|\npid ") + pidFile + u'\n' + tail;
        auto outcome = std::async(std::launch::async, [&] {
            try {
                run(text, job());
            } catch (const CancelledByUser&) {
                return QStringLiteral("cancelled");
            } catch (const Failure& f) {
                return f.message();
            }
            return QStringLiteral("finished");
        });
        // What the Cancel button does, from this thread, once the child runs.
        runningEngine(pidFile);
        m_stop.request_stop();
        QCOMPARE(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(outcome.get(), QStringLiteral("cancelled"));
        QVERIFY(!m_engine->runningChild());
    }

    void stopBeforeTheCallStartsNoChild()
    {
        // Cancelled before the call: it throws at once, and no child ever runs.
        const QString pidFile = m_dir.filePath(QStringLiteral("pid-never"));
        m_stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancelledByUser,
                                 run(QStringLiteral("pid ") + pidFile + QStringLiteral("\nsleep 60000\n"), job()));
        QVERIFY(!m_engine->runningChild());
        QVERIFY(!QFileInfo::exists(pidFile));
    }

    // The window was closed: the engine is asked to end, given a grace, then killed.
    void endBeforeExit_data()
    {
        QTest::addColumn<QString>("prelude");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("ends when asked") << QString() << -SIGTERM;
        QTest::newRow("ignores SIGTERM") << QStringLiteral("ignoreterm\n") << -SIGKILL;
    }
    void endBeforeExit()
    {
        QFETCH(QString, prelude);
        QFETCH(int, exitCode);
        const QString pidFile = m_dir.filePath(QStringLiteral("pid-%1").arg(m_scripts));
        const QString text = prelude + QStringLiteral("pid ") + pidFile + QStringLiteral("\nsleep 60000\n");
        m_exitGrace = std::chrono::milliseconds(300);
        auto outcome = std::async(std::launch::async, [&] {
            try {
                run(text, job());
            } catch (const CancelledByUser&) {
                return QStringLiteral("cancelled");
            }
            return QStringLiteral("finished");
        });
        ChildProcessEngine& engine = runningEngine(pidFile);
        const std::shared_ptr<ChildProcess> child = engine.runningChild();
        QVERIFY(child);
        // As BatchSession::endBeforeExit: the batch's stop, then the engine's last stage.
        m_stop.request_stop();
        engine.endBeforeExit();
        QVERIFY(child->hasExited());
        QCOMPARE(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(outcome.get(), QStringLiteral("cancelled"));
        // The worker reaped it; the code it saw tells which signal ended it.
        QCOMPARE(child->reap(), exitCode);
    }

    // Nothing to end (idle, or the engine in-process): no waiting at all, whatever the grace.
    void endBeforeExitWithoutChild()
    {
        ChildProcessEngine engine({QStringLiteral(VELMO_STANDIN_ENGINE)}, nullptr, std::chrono::hours(1));
        m_stop.request_stop();
        engine.endBeforeExit();
        // And it starts nothing after.
        EngineJob stopped = job();
        stopped.stop = m_stop.get_token();
        QVERIFY_THROWS_EXCEPTION(CancelledByUser, engine.separate(stopped, {}));
        QVERIFY(!engine.runningChild());
    }

    // The kernel ends the child when the thread that started it ends: the batch
    // worker waits for its child, so in practice when the whole process ends.
    void childDiesWithTheThreadThatStartedIt()
    {
        std::shared_ptr<ChildProcess> child;
        std::thread([&] {
            child =
                ChildProcess::start(QStringLiteral(VELMO_STANDIN_ENGINE), {script(QStringLiteral("sleep 60000\n"))});
        }).join();
        QVERIFY(child);
        QTRY_VERIFY_WITH_TIMEOUT(child->hasExited(), 10000);
        QCOMPARE(child->reap(), -SIGKILL);
    }

    void defaultLauncherRule()
    {
        const QStringList launcher = defaultEngineLauncher();
        QVERIFY(!launcher.isEmpty());
        if (launcher.size() == 1)
            QCOMPARE(QFileInfo(launcher.first()).fileName(), QStringLiteral("demucs"));
        else
            QCOMPARE(launcher,
                     (QStringList{QStringLiteral("python3"), QStringLiteral("-m"), QStringLiteral("demucs.separate")}));
    }
};

QTEST_GUILESS_MAIN(TestChildEngine)
#include "tst_childengine.moc"
