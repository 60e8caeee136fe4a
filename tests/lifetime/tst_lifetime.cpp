// However Velmo ends, no engine outlives it, nor the ffmpeg that mixes the rest
// stems. Velmo here is velmo_lifetime_probe: the real window and main()'s end of
// the process, with a one-file batch under way. The engine is the real one
// (reduced weights), in a child process or in-process, or the stand-in where it
// must ignore SIGTERM or finish at once, or the native engine. Processes are
// looked up in /proc. Nothing the song's separation wrote outlives Velmo: what a
// killed Velmo left goes at the next start.
#include "support/testsupport.h"
#include "windowclose.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

using namespace velmo;

namespace {

// The fields of /proc/<pid>/stat after the command name: state, parent, ...
QList<QByteArray> statFields(pid_t pid)
{
    const QByteArray stat = test::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

// Running or able to run: not gone, not a zombie waiting to be collected.
bool isLiving(pid_t pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z" && fields.first() != "X";
}

QList<pid_t> allProcesses()
{
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (ok)
            pids << pid;
    }
    return pids;
}

// Living children of `parent` started with the engine argument list (which always names the model).
QList<pid_t> livingEnginesOf(pid_t parent)
{
    QList<pid_t> engines;
    for (const pid_t pid : allProcesses()) {
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1 && fields.at(1).toInt() == parent && isLiving(pid) &&
            test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(QByteArrayLiteral("\0htdemucs_ft\0")))
            engines << pid;
    }
    return engines;
}

// Velmo, killed should a test end early.
class Probe : public QProcess {
public:
    ~Probe() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(10000);
        }
    }
};

// Living processes other than `except` whose command line names `path`: the
// engine and whatever it started for the file.
QList<pid_t> livingProcessesNaming(const QString& path, pid_t except)
{
    QList<pid_t> found;
    const QByteArray needle = QFile::encodeName(path);
    for (const pid_t pid : allProcesses()) {
        if (pid == except || pid == ::getpid())
            continue;
        if (test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(needle) && isLiving(pid))
            found << pid;
    }
    return found;
}

QString describe(const QList<pid_t>& pids)
{
    QStringList lines;
    for (const pid_t pid : pids)
        lines << QStringLiteral("%1: %2").arg(pid).arg(
            QString::fromLocal8Bit(test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' ')));
    return lines.join(u'\n');
}

} // namespace

class TestLifetime : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QByteArray m_display;
    int m_cases = 0;

    struct Case {
        QString appDir;
        QString clip;
        QString engineFolder; // <out>/htdemucs_ft
        QString pidFile;      // the stand-in's
        QString termNote;     // made by the stand-in that heeds SIGTERM, when it gets one
        QStringList launcher;
    };

    // "real", "in-process", "native", or the stand-in: "heeding" (ends on SIGTERM,
    // leaving a note) or "stubborn" (ignores SIGTERM).
    Case makeCase(const QString& engine)
    {
        Case c;
        c.appDir = m_dir.filePath(QStringLiteral("case-%1").arg(++m_cases));
        QDir().mkpath(c.appDir);
        c.clip = QDir(c.appDir).filePath(QStringLiteral("Song.wav"));
        // Long enough that the engine is still at work when Velmo ends.
        test::writeToneWav(c.clip, 30.0);
        c.engineFolder = QDir(c.appDir).filePath(QStringLiteral("out/htdemucs_ft"));
        if (engine == u"real") {
            c.launcher = test::engineLauncher();
        } else if (engine == u"native") {
            c.launcher = {QStringLiteral("native")};
        } else if (engine != u"in-process") {
            c.pidFile = QDir(c.appDir).filePath(QStringLiteral("engine.pid"));
            c.termNote = QDir(c.appDir).filePath(QStringLiteral("got-sigterm"));
            const QByteArray onTerm =
                engine == u"stubborn" ? "ignoreterm\n" : "noteterm " + QFile::encodeName(c.termNote) + '\n';
            const QString script = QDir(c.appDir).filePath(QStringLiteral("engine.txt"));
            test::writeFile(script, onTerm + "pid " + QFile::encodeName(c.pidFile) + "\nsleep 600000\n");
            c.launcher = {QStringLiteral(VELMO_STANDIN_ENGINE), script};
        }
        return c;
    }

    // Starts the probe and waits until the engine is at work on the file. `extraEnv` goes into the probe's environment.
    void startProbe(QProcess& probe, const Case& c, const QString& platform, unsigned long* window = nullptr,
                    const QProcessEnvironment& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // The native engine's networks come prepared, as in a user's cache after the first batch.
        const QString cache = QDir(c.appDir).filePath(QStringLiteral("cache"));
        QDir().mkpath(cache + QStringLiteral("/velmo"));
        QFile::link(QStringLiteral(VELMO_TEST_NETWORKS), cache + QStringLiteral("/velmo/networks"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        env.insert(extraEnv);
        probe.setProcessEnvironment(env);
        probe.setStandardErrorFile(QDir(c.appDir).filePath(QStringLiteral("probe.log")));
        probe.start(QStringLiteral(VELMO_LIFETIME_PROBE), QStringList{c.appDir, c.clip} + c.launcher);
        QVERIFY(probe.waitForStarted(30000));
        const auto nextLine = [&probe] {
            while (!probe.canReadLine()) {
                if (!probe.waitForReadyRead(300000))
                    return QByteArray();
            }
            return probe.readLine().trimmed();
        };
        const QByteArray first = nextLine();
        QVERIFY2(first.startsWith("window "), first.constData());
        if (window)
            *window = first.mid(7).toULong();
        if (c.pidFile.isEmpty()) {
            // The engine reports progress: it is past its start-up and works through the file,
            // where its output is only the progress bar (whose write errors it ignores).
            static const QRegularExpression progress(QStringLiteral("^mark [1-9][0-9]*%$"));
            QByteArray line;
            do {
                line = nextLine();
                QVERIFY2(!line.isEmpty(), "the engine reported no progress");
            } while (!progress.match(QString::fromUtf8(line)).hasMatch());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(c.pidFile), 60000);
        }
        QCOMPARE(probe.state(), QProcess::Running);
    }

    // What an engine ended before its time leaves: no results, no error record.
    void verifyNothingLeft(const Case& c)
    {
        QVERIFY(!QFileInfo::exists(QDir(c.engineFolder).filePath(QStringLiteral("Song"))));
        QVERIFY(!QFileInfo::exists(QDir(c.appDir).filePath(QStringLiteral("qz_velmo_error.log"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // -displayfd: Xvfb picks a free display and says which once it accepts clients.
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("800x700x24")});
        QVERIFY2(m_xvfb.waitForStarted(30000), "Xvfb did not start; scripts/setup installs it");
        while (!m_xvfb.canReadLine())
            QVERIFY2(m_xvfb.waitForReadyRead(30000), "Xvfb named no display");
        m_display = ':' + m_xvfb.readLine().trimmed();
    }

    void cleanupTestCase()
    {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(10000))
            m_xvfb.kill();
    }

    // The window closed as a window manager closes it, while the engine works:
    // a child engine is ended before Velmo exits (asked, then killed when it does
    // not listen); an in-process engine does not hold up the exit.
    void closeTheWindow_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("real engine") << QStringLiteral("real");
        QTest::newRow("engine heeding SIGTERM") << QStringLiteral("heeding");
        QTest::newRow("engine ignoring SIGTERM") << QStringLiteral("stubborn");
        QTest::newRow("in-process engine") << QStringLiteral("in-process");
        QTest::newRow("native engine") << QStringLiteral("native");
    }
    void closeTheWindow()
    {
        QFETCH(QString, engine);
        const Case c = makeCase(engine);
        Probe probe;
        unsigned long window = 0;
        startProbe(probe, c, QStringLiteral("xcb"), &window);
        if (QTest::currentTestFailed())
            return;
        const pid_t velmo = static_cast<pid_t>(probe.processId());
        const QList<pid_t> engines = livingEnginesOf(velmo);
        QVERIFY2(engines.size() == (engine == u"in-process" || engine == u"native" ? 0 : 1),
                 qPrintable(describe(engines)));

        QVERIFY(test::sendWindowClose(m_display, window));
        QVERIFY(probe.waitForFinished(120000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        // Velmo waited for its engine to end before it exited, and first asked it to.
        for (const pid_t pid : engines)
            QVERIFY2(!isLiving(pid), qPrintable(describe({pid})));
        if (engine == u"heeding")
            QVERIFY(QFileInfo::exists(c.termNote));
        // Anything started for the file (the engine's ffmpeg and ffprobe, in either mode) ends with it.
        QTRY_VERIFY2_WITH_TIMEOUT(livingProcessesNaming(c.clip, velmo).isEmpty(),
                                  qPrintable(describe(livingProcessesNaming(c.clip, velmo))), 10000);
        verifyNothingLeft(c);
    }

    // Velmo ended by a signal it has no chance to act on: the kernel ends the
    // engine, even one that ignores SIGTERM.
    void killVelmo_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("engine");
        QTest::newRow("SIGKILL, real engine") << int(SIGKILL) << QStringLiteral("real");
        QTest::newRow("SIGKILL, engine ignoring SIGTERM") << int(SIGKILL) << QStringLiteral("stubborn");
        QTest::newRow("SIGTERM, engine ignoring SIGTERM") << int(SIGTERM) << QStringLiteral("stubborn");
        QTest::newRow("SIGINT, engine ignoring SIGTERM") << int(SIGINT) << QStringLiteral("stubborn");
        QTest::newRow("SIGTERM, native engine") << int(SIGTERM) << QStringLiteral("native");
        QTest::newRow("SIGKILL, native engine") << int(SIGKILL) << QStringLiteral("native");
    }
    void killVelmo()
    {
        QFETCH(int, signal);
        QFETCH(QString, engine);
        const Case c = makeCase(engine);
        Probe probe;
        startProbe(probe, c, QStringLiteral("offscreen"));
        if (QTest::currentTestFailed())
            return;
        const pid_t velmo = static_cast<pid_t>(probe.processId());
        const QList<pid_t> engines = livingEnginesOf(velmo);
        QCOMPARE(engines.size(), engine == u"native" ? 0 : 1);

        QCOMPARE(::kill(velmo, signal), 0);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);

        for (const pid_t pid : engines)
            QTRY_VERIFY2_WITH_TIMEOUT(!isLiving(pid), qPrintable(describe(engines)), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(livingProcessesNaming(c.clip, velmo).isEmpty(),
                                  qPrintable(describe(livingProcessesNaming(c.clip, velmo))), 10000);
        if (signal == SIGKILL && engine == u"native") {
            // Nothing of Velmo's ran after it: the next start removes what the song left.
            Case next = c;
            next.clip = QDir(c.appDir).filePath(QStringLiteral("Next.wav"));
            test::writeToneWav(next.clip, 1.0);
            Probe again;
            startProbe(again, next, QStringLiteral("offscreen"));
        }
        verifyNothingLeft(c);
    }

    // Velmo killed while ffmpeg mixes the rest stems: the kernel ends the mixer
    // too. The engine (the stand-in) finishes at once; the mixer is a stand-in
    // for ffmpeg, first on the search path Velmo finds ffmpeg on, that notes its
    // process id and arguments and then takes its time.
    void killVelmoDuringTheMix_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void killVelmoDuringTheMix()
    {
        QFETCH(int, signal);
        const Case c = makeCase(QStringLiteral("heeding"));
        const QString script = QDir(c.appDir).filePath(QStringLiteral("engine.txt"));
        QVERIFY(test::writeFile(script, "pid " + QFile::encodeName(c.pidFile) + "\nlayout\nexit 0\n"));

        const QString tools = QDir(c.appDir).filePath(QStringLiteral("tools"));
        const QString mixerPidFile = QDir(c.appDir).filePath(QStringLiteral("mixer.pid"));
        const QString mixerArgs = QDir(c.appDir).filePath(QStringLiteral("mixer.args"));
        const QString mixer = QDir(tools).filePath(QStringLiteral("ffmpeg"));
        QVERIFY(QDir().mkpath(tools));
        // exec: the process id noted is the one that sleeps.
        QVERIFY(test::writeFile(mixer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(mixerArgs) +
                                           "'\necho $$ > '" + QFile::encodeName(mixerPidFile) + ".new'\nmv '" +
                                           QFile::encodeName(mixerPidFile) + ".new' '" +
                                           QFile::encodeName(mixerPidFile) + "'\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(mixer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), tools + u':' + qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("VELMO_PROBE_STEMS"), QStringLiteral("vocals,drums"));
        Probe probe;
        startProbe(probe, c, QStringLiteral("offscreen"), nullptr, env);
        if (QTest::currentTestFailed())
            return;
        const pid_t velmo = static_cast<pid_t>(probe.processId());

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mixerPidFile), 60000);
        const pid_t mixerPid = test::readFile(mixerPidFile).trimmed().toInt();
        QVERIFY(mixerPid > 0);
        // Ends the stand-in should the check below fail.
        const auto cleanup = qScopeGuard([mixerPid] {
            if (isLiving(mixerPid))
                ::kill(mixerPid, SIGKILL);
        });
        // It is the rest stems' mix (bass and other), started by Velmo.
        const QList<QByteArray> args = test::readFile(mixerArgs).split('\n');
        QVERIFY2(args.contains("amix=inputs=2:duration=longest:normalize=0"), test::readFile(mixerArgs).constData());
        QCOMPARE(statFields(mixerPid).value(1).toInt(), velmo);
        QVERIFY(isLiving(mixerPid));

        QCOMPARE(::kill(velmo, signal), 0);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY2_WITH_TIMEOUT(!isLiving(mixerPid), qPrintable(describe({mixerPid})), 10000);
    }

    // Velmo ended while ffmpeg converts the engine's stems into another format: the
    // encoders end with it, and nothing of the song is left, neither a file under its
    // temporary name nor the engine's stems (after SIGKILL, once Velmo starts again).
    // The encoders are stand-ins for ffmpeg that write part of their file and wait.
    void killVelmoDuringTheConversion_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void killVelmoDuringTheConversion()
    {
        QFETCH(int, signal);
        const Case c = makeCase(QStringLiteral("heeding"));
        const QString script = QDir(c.appDir).filePath(QStringLiteral("engine.txt"));
        QVERIFY(test::writeFile(script, "pid " + QFile::encodeName(c.pidFile) + "\nlayout\nexit 0\n"));

        const QString tools = QDir(c.appDir).filePath(QStringLiteral("tools"));
        const QString encoders = QDir(c.appDir).filePath(QStringLiteral("encoders"));
        const QString encoder = QDir(tools).filePath(QStringLiteral("ffmpeg"));
        QVERIFY(QDir().mkpath(tools) && QDir().mkpath(encoders));
        // Each notes its process id (exec: the one that sleeps) once its part is written.
        QVERIFY(test::writeFile(encoder, "#!/bin/sh\nfor out; do :; done\nprintf 'part of a file' > \"$out\"\n"
                                         "echo $$ > '" +
                                             QFile::encodeName(encoders) + "'/$$\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), tools + u':' + qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("VELMO_PROBE_STEMS"), QStringLiteral("vocals,drums"));
        env.insert(QStringLiteral("VELMO_PROBE_FORMAT"), QStringLiteral("flac-16"));
        Probe probe;
        startProbe(probe, c, QStringLiteral("offscreen"), nullptr, env);
        if (QTest::currentTestFailed())
            return;
        const pid_t velmo = static_cast<pid_t>(probe.processId());
        const QString finalDir = QDir(c.appDir).filePath(QStringLiteral("out/velmo/Song"));

        QTRY_VERIFY_WITH_TIMEOUT(!QDir(encoders).entryList(QDir::Files).isEmpty(), 60000);
        QList<pid_t> running;
        for (const QString& name : QDir(encoders).entryList(QDir::Files))
            running << name.toInt();
        const auto cleanup = qScopeGuard([running] {
            for (const pid_t pid : running)
                if (isLiving(pid))
                    ::kill(pid, SIGKILL);
        });
        for (const pid_t pid : running)
            QCOMPARE(statFields(pid).value(1).toInt(), velmo);
        QVERIFY(QDir(finalDir).entryList(QDir::Files | QDir::Hidden).contains(QStringLiteral(".vocals.flac.part")));

        QCOMPARE(::kill(velmo, signal), 0);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        for (const pid_t pid : running)
            QTRY_VERIFY2_WITH_TIMEOUT(!isLiving(pid), qPrintable(describe({pid})), 10000);
        if (signal == SIGKILL) {
            // Nothing of Velmo's ran after it: the next start removes what the song left.
            Case next = c;
            next.clip = QDir(c.appDir).filePath(QStringLiteral("Next.wav"));
            test::writeToneWav(next.clip, 1.0);
            Probe again;
            startProbe(again, next, QStringLiteral("offscreen"));
        }
        QVERIFY2(!QFileInfo::exists(finalDir),
                 qPrintable(QDir(finalDir).entryList(QDir::Files | QDir::Hidden).join(u' ')));
        verifyNothingLeft(c);
    }
};

QTEST_GUILESS_MAIN(TestLifetime)
#include "tst_lifetime.moc"
