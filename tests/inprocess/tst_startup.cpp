// Start-up's preparation of the engine environment in both run configurations,
// and its restart with the settings OpenMP reads when it loads.
#include "core/startup/engineenvironment.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace velmo;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void torchHome_data()
    {
        QTest::addColumn<bool>("bundled");
        QTest::addColumn<bool>("cacheExists");
        QTest::addColumn<bool>("preset"); // TORCH_HOME had a value before
        QTest::addColumn<bool>("pointsAtCache");

        QTest::newRow("packaged, cache, value before") << true << true << true << true;
        QTest::newRow("packaged, cache, no value before") << true << true << false << true;
        QTest::newRow("packaged, no cache: value stays") << true << false << true << false;
        QTest::newRow("packaged, no cache, no value") << true << false << false << false;
        QTest::newRow("development run: never") << false << true << true << false;
    }
    void torchHome()
    {
        QFETCH(bool, bundled);
        QFETCH(bool, cacheExists);
        QFETCH(bool, preset);
        QFETCH(bool, pointsAtCache);

        const QString resources =
            m_dir.filePath(QStringLiteral("case %1/resources").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(resources));
        const QString cache = resources + QStringLiteral("/torch_cache");
        if (cacheExists)
            QVERIFY(QDir().mkpath(cache));
        const QByteArray before = "/somewhere/else";
        if (preset)
            qputenv("TORCH_HOME", before);
        else
            qunsetenv("TORCH_HOME");

        prepareEngineEnvironment({bundled, m_dir.path(), resources});

        if (pointsAtCache)
            QCOMPARE(qgetenv("TORCH_HOME"), QFile::encodeName(QDir(cache).absolutePath()));
        else if (preset)
            QCOMPARE(qgetenv("TORCH_HOME"), before);
        else
            QVERIFY(!qEnvironmentVariableIsSet("TORCH_HOME"));
    }

    // A file named torch_cache is not a model cache.
    void fileNamedLikeTheCache()
    {
        const QString resources = m_dir.filePath(QStringLiteral("file/resources"));
        QVERIFY(QDir().mkpath(resources));
        QFile file(resources + QStringLiteral("/torch_cache"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("TORCH_HOME", "/kept");
        prepareEngineEnvironment({true, m_dir.path(), resources});
        QCOMPARE(qgetenv("TORCH_HOME"), QByteArray("/kept"));
    }

    // Where the engine runs in this process its thread count is in the environment
    // before any thread starts; OpenMP's wait policy is not (it matters only as
    // OpenMP loads, which the restart sees to, and it must not reach other programs).
    void engineThreadsWhereTheEngineRunsHere_data()
    {
        QTest::addColumn<bool>("bundled");
        QTest::addColumn<QByteArray>("threads");
        QTest::newRow("packaged build") << true << QByteArray("3");
        QTest::newRow("development run") << false << QByteArray();
    }
    void engineThreadsWhereTheEngineRunsHere()
    {
        QFETCH(bool, bundled);
        QFETCH(QByteArray, threads);
        qputenv("VELMO_ENGINE_THREADS", "3");
        qunsetenv("OMP_NUM_THREADS");
        qunsetenv("OMP_WAIT_POLICY");
        prepareEngineEnvironment({bundled, m_dir.path(), m_dir.path()});
        const QByteArray seen = qgetenv("OMP_NUM_THREADS");
        const bool policySet = qEnvironmentVariableIsSet("OMP_WAIT_POLICY");
        qunsetenv("VELMO_ENGINE_THREADS");
        qunsetenv("OMP_NUM_THREADS");
        QCOMPARE(seen, threads);
        QVERIFY(!policySet);
    }

    void testWeightsAreAnnouncedByTheEnvironment_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("announced");
        QTest::newRow("unset") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray() << false;
        QTest::newRow("1") << true << QByteArray("1") << true;
        QTest::newRow("any text") << true << QByteArray("yes") << true;
    }
    void testWeightsAreAnnouncedByTheEnvironment()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, announced);
        if (set)
            qputenv("VELMO_TEST_WEIGHTS", value);
        else
            qunsetenv("VELMO_TEST_WEIGHTS");
        QCOMPARE(engineOnTestWeights(), announced);
        qunsetenv("VELMO_TEST_WEIGHTS");
    }

    // What must be in the environment from the process's start: OpenMP's wait
    // policy when the engine runs on several threads, unless the user chose one.
    void environmentFromStart_data()
    {
        QTest::addColumn<QByteArray>("threads"); // VELMO_ENGINE_THREADS; empty: not set
        QTest::addColumn<QByteArray>("policy");  // OMP_WAIT_POLICY; empty: not set
        QTest::addColumn<QStringList>("needed");
        const QStringList passive{QStringLiteral("OMP_WAIT_POLICY=PASSIVE")};
        QTest::newRow("Velmo's choice") << QByteArray() << QByteArray()
                                        << (QThread::idealThreadCount() > 1 ? passive : QStringList());
        QTest::newRow("four threads") << QByteArray("4") << QByteArray() << passive;
        QTest::newRow("one thread") << QByteArray("1") << QByteArray() << QStringList();
        QTest::newRow("the engine's own") << QByteArray("0") << QByteArray() << QStringList();
        QTest::newRow("the user's policy") << QByteArray("4") << QByteArray("ACTIVE") << QStringList();
    }
    void environmentFromStart()
    {
        QFETCH(QByteArray, threads);
        QFETCH(QByteArray, policy);
        QFETCH(QStringList, needed);
        threads.isEmpty() ? qunsetenv("VELMO_ENGINE_THREADS") : qputenv("VELMO_ENGINE_THREADS", threads);
        policy.isEmpty() ? qunsetenv("OMP_WAIT_POLICY") : qputenv("OMP_WAIT_POLICY", policy);
        const QStringList seen = engineEnvironmentFromStart();
        qunsetenv("VELMO_ENGINE_THREADS");
        qunsetenv("OMP_WAIT_POLICY");
        QCOMPARE(seen, needed);
    }

    // The program starts itself again, once, in the same process under its own
    // name, and OpenMP (loaded before main() runs) then reads the passive policy:
    // it spins no more. The policy is then gone from the environment again, so
    // nothing started from there (ffmpeg, the browser) inherits it. A restart
    // that fails is recorded in the error log, nothing reaches a console, and the
    // program goes on as it was.
    void restartWithThePolicy_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("openmpStarts");
        QTest::addColumn<QString>("lastSpinCount");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("restarted") << QString() << 2 << QStringLiteral("0") << QString();
        QTest::newRow("restart refused") << QStringLiteral("broken") << 1 << QStringLiteral("300000")
                                         << QStringLiteral("Velmo could not start again with OpenMP's passive wait "
                                                           "policy (/nonexistent/velmo: No such file or directory)");
        // A development run's child engine gets the policy when it starts: no restart.
        QTest::newRow("development run") << QStringLiteral("development") << 1 << QStringLiteral("300000") << QString();
    }
    void restartWithThePolicy()
    {
        QFETCH(QString, argument);
        QFETCH(int, openmpStarts);
        QFETCH(QString, lastSpinCount);
        QFETCH(QString, complaint);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OMP_WAIT_POLICY"));
        env.insert(QStringLiteral("VELMO_ENGINE_THREADS"), QStringLiteral("2"));
        env.insert(QStringLiteral("OMP_DISPLAY_ENV"),
                   QStringLiteral("verbose")); // OpenMP prints its settings as it loads
        probe.setProcessEnvironment(env);
        QTemporaryDir appDir;
        probe.setWorkingDirectory(appDir.path());
        probe.start(QStringLiteral(VELMO_RESTART_PROBE), argument.isEmpty() ? QStringList() : QStringList{argument});
        QVERIFY(probe.waitForStarted(30000));
        const qint64 pid = probe.processId();
        QVERIFY(probe.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        const QString name = QFileInfo(QStringLiteral(VELMO_RESTART_PROBE)).fileName().left(15); // the kernel's limit
        QCOMPARE(out, QStringLiteral("policy <unset> pid %1 name %2\n").arg(pid).arg(name));
        QCOMPARE(err.count(QStringLiteral("OPENMP DISPLAY ENVIRONMENT BEGIN")), openmpStarts);
        const qsizetype lastSpin = err.lastIndexOf(QStringLiteral("GOMP_SPINCOUNT = '"));
        QVERIFY2(lastSpin >= 0, qPrintable(err));
        QVERIFY2(err.mid(lastSpin).startsWith(QStringLiteral("GOMP_SPINCOUNT = '%1'").arg(lastSpinCount)),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("start again")), qPrintable(err));
        const QString log = QString::fromLocal8Bit(
            velmo::test::readFile(QDir(appDir.path()).filePath(QStringLiteral("qz_velmo_error.log"))));
        if (complaint.isEmpty())
            QCOMPARE(log, QString());
        else
            QVERIFY2(log.contains(complaint), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
