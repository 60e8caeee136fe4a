// The running program is found by its name (pgrep -x velmo, a system monitor) in
// both run configurations, the packaged build's restart for OpenMP's wait policy
// included (only where the Python engine runs in-process: the native engine needs none).
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestProcessName : public QObject {
    Q_OBJECT

    static QByteArray procFile(qint64 pid, const char* name)
    {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void namedVelmo_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QByteArray>("engine");
        QTest::newRow("development run") << false << QByteArray("native");
        QTest::newRow("packaged build, Python engine") << true << QByteArray("python");
        QTest::newRow("packaged build, native engine") << true << QByteArray("native");
    }
    void namedVelmo()
    {
        QFETCH(bool, packaged);
        QFETCH(QByteArray, engine);
        // A copy of the program in a folder of its own: its settings file stays there.
        QTemporaryDir dir;
        const QString executable = dir.filePath(QStringLiteral("velmo"));
        QVERIFY(QFile::copy(QStringLiteral(VELMO_EXECUTABLE), executable));
        QVERIFY(test::writeFile(dir.filePath(QStringLiteral("qz_velmo.ini")),
                                "[settings]\ncheck_updates = no\nengine = " + engine + "\n"));
        if (packaged)
            QVERIFY(test::writeFile(dir.filePath(QStringLiteral("velmo.bundle")), ""));

        QProcess velmo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Unset, as on a user's desktop: the packaged build starts itself again for it.
        env.remove(QStringLiteral("OMP_WAIT_POLICY"));
        env.insert(QStringLiteral("VELMO_ENGINE_THREADS"), QStringLiteral("2"));
        velmo.setProcessEnvironment(env);
        velmo.setProcessChannelMode(QProcess::ForwardedChannels);
        velmo.start(executable, {});
        QVERIFY(velmo.waitForStarted(30000));
        const qint64 pid = velmo.processId();
        // The restart happened once the process's environment holds what it added.
        const bool restarts = packaged && engine == "python";
        if (restarts)
            QTRY_VERIFY_WITH_TIMEOUT(procFile(pid, "environ").contains("OMP_WAIT_POLICY=PASSIVE"), 30000);
        QTest::qWait(500);
        if (!restarts)
            QVERIFY(!procFile(pid, "environ").contains("OMP_WAIT_POLICY="));
        QCOMPARE(velmo.state(), QProcess::Running);
        QCOMPARE(procFile(pid, "comm"), QByteArray("velmo\n"));

        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("velmo")});
        QVERIFY(pgrep.waitForFinished(10000));
        QVERIFY(QString::fromLatin1(pgrep.readAllStandardOutput()).split(u'\n').contains(QString::number(pid)));

        velmo.kill();
        velmo.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(TestProcessName)
#include "tst_processname.moc"
