// Velmo's desktop side against the real bus and real services where they can
// run here (started by run_desktop.sh): dunst for notices, the bus itself for
// the launcher entry (watched with dbus-monitor). Where no real service can run
// in CI, a recording service on the real bus stands in for that one interface:
// the XDG desktop portal (it needs a desktop's backend), logind (it needs
// systemd; on the system bus stand-in), org.freedesktop.PowerManagement and
// ScreenSaver (they come with a desktop session), and FileManager1.

#include "busrecorder.h"
#include "desktop/batchdesktop.h"
#include "desktop/desktopids.h"
#include "desktop/launcherentry.h"
#include "inhibitservices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace velmo;

Q_DECLARE_METATYPE(velmo::SleepInhibitor::Held)

namespace {

// Blocks until the program ends, for at most 10 seconds. A failure does not stop the test: it
// comes back as text such as "<dunstctl failed: ...>", which the callers then parse like any other
// output.
QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// dunst's history, newest first: each notice's fields by name.
QList<QJsonObject> dunstHistory()
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(run(QStringLiteral("dunstctl"), {QStringLiteral("history")}).toUtf8());
    QList<QJsonObject> notices;
    // The notices sit in the first array inside "data". Qt's JSON getters give empty values for
    // whatever is missing, so output that is not JSON, run()'s failure text included, ends as an
    // empty list.
    for (const QJsonValue& entry : doc.object().value(QStringLiteral("data")).toArray().at(0).toArray())
        notices << entry.toObject();
    return notices;
}

// dunst wraps each field in an object with the value under "data", so {"summary": {"data": "3
// files done"}} gives "3 files done". Going through a variant turns numbers such as the id into
// text too; a missing field gives an empty string.
QString field(const QJsonObject& notice, const QString& name)
{
    return notice.value(name).toObject().value(QStringLiteral("data")).toVariant().toString();
}

int displayedNotices()
{
    return run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}).trimmed().toInt();
}

// Every message this connection sent before now has reached the notification daemon.
void roundTripToNotifications()
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
}

// Plays the application window for BatchDesktop: a test sets active and reads how often
// raiseWindow was called. The hooks keep a pointer to this object, so it must be declared before
// the BatchDesktop that uses them and outlive it.
struct WindowSide {
    bool active = false;
    int raised = 0;
    DesktopHooks hooks(const QString& icon)
    {
        DesktopHooks h;
        h.isWindowActive = [this] { return active; };
        h.raiseWindow = [this] { ++raised; };
        h.icon = icon;
        return h;
    }
};

} // namespace

// Qt Test runs the slots in the order declared here, with init() before each data row, and feeds a
// test from the slot of the same name ending in _data. The tests share one session bus and one
// dunst, so what a row leaves there can be seen by the next.
class TestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void inhibitorFromTheFirstServiceThatAnswers_data();
    void inhibitorFromTheFirstServiceThatAnswers();
    void inhibitorEndsWithTheProcess_data();
    void inhibitorEndsWithTheProcess();
    void noBusNoInhibitorNoHandOver();
    void launcherEntryShowsTheBatch();
    void noticeSaysHowTheBatchWent_data();
    void noticeSaysHowTheBatchWent();
    void noNoticeWhileTheWindowIsActive();
    void noticeDefaultActionRaisesTheWindow();
    void noticeOpensTheFolder_data();
    void noticeOpensTheFolder();

private:
    QString m_logo;
    QTemporaryDir m_dir;
    // The program that takes batch commands on its standard input, for tests that need a process
    // to kill or another environment.
    QString m_probe;
};

void TestDesktop::initTestCase()
{
    qRegisterMetaType<SleepInhibitor::Held>();
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") && !qgetenv("DISPLAY").isEmpty(),
             "run me through tests/desktop/run_desktop.sh");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::systemBus().isConnected());
    m_logo = QStringLiteral(VELMO_SOURCE_DIR "/resources/qz_logo.png");
    QVERIFY(QFile::exists(m_logo));
    m_probe = QStringLiteral(VELMO_DESKTOP_PROBE);
}

void TestDesktop::init()
{
    // Notices left by the row before would spoil the counts of displayedNotices(). Closing moves
    // them to dunst's history, so the history still holds them.
    run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
}

// Each expected value is the first service offered in the order portal, logind, session services.
// With login1 and session offered, for example, logind is expected and the session services must
// not be asked.
void TestDesktop::inhibitorFromTheFirstServiceThatAnswers_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<SleepInhibitor::Held>("expected");
    QTest::addColumn<bool>("cancelled");
    const QStringList all{QStringLiteral("portal"), QStringLiteral("login1"), QStringLiteral("session")};
    QTest::newRow("portal first") << all << SleepInhibitor::Held::Portal << false;
    QTest::newRow("portal, cancelled") << QStringList{QStringLiteral("portal")} << SleepInhibitor::Held::Portal << true;
    QTest::newRow("logind without a portal")
        << QStringList{QStringLiteral("login1"), QStringLiteral("session")} << SleepInhibitor::Held::Login << false;
    QTest::newRow("logind, cancelled") << QStringList{QStringLiteral("login1")} << SleepInhibitor::Held::Login << true;
    QTest::newRow("session services alone")
        << QStringList{QStringLiteral("session")} << SleepInhibitor::Held::SessionServices << false;
    QTest::newRow("session services, cancelled")
        << QStringList{QStringLiteral("session")} << SleepInhibitor::Held::SessionServices << true;
    QTest::newRow("none") << QStringList{} << SleepInhibitor::Held::Nothing << false;
}

// Runs one batch from start to end against the services a row offers, checking the request, the
// hold during the batch and the release, then starts a second batch to see that the release left
// nothing behind. The services come first so that their names are on the bus before the batch
// asks.
void TestDesktop::inhibitorFromTheFirstServiceThatAnswers()
{
    QFETCH(QStringList, offered);
    QFETCH(SleepInhibitor::Held, expected);
    QFETCH(bool, cancelled);
    InhibitServices services(offered);
    QVERIFY(services.allRegistered());
    WindowSide window;
    window.active = true; // no notice in the way
    BatchDesktop desktop(window.hooks(m_logo));
    QSignalSpy changes(&desktop.inhibitor(), &SleepInhibitor::heldChanged);
    // The first file's name plus the number of the others: three paths give "a.wav and 2 more".
    const QString reason = QStringLiteral("Separating a.wav and 2 more songs into stems");
    const QString me = QDBusConnection::sessionBus().baseService();

    desktop.batchStarted(
        {QStringLiteral("/music/a.wav"), QStringLiteral("/music/b.wav"), QStringLiteral("/music/c.wav")});
    QTRY_VERIFY(!changes.isEmpty());
    QCOMPARE(desktop.inhibitor().held(), expected);

    switch (expected) {
    case SleepInhibitor::Held::Portal: {
        const auto calls = services.portal->calls(QStringLiteral("Inhibit"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].interface, QStringLiteral("org.freedesktop.portal.Inhibit"));
        QCOMPARE(calls[0].args.value(1).toUInt(), 4u | 8u); // suspend and idle
        const QVariantMap options = qdbus_cast<QVariantMap>(calls[0].args.value(2));
        QCOMPARE(options.value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(calls[0].sender, me);
        if (services.login)
            QVERIFY(services.login->calls(QStringLiteral("Inhibit")).isEmpty());
        break;
    }
    case SleepInhibitor::Held::Login: {
        const auto calls = services.login->calls(QStringLiteral("Inhibit"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].interface, QStringLiteral("org.freedesktop.login1.Manager"));
        QCOMPARE(calls[0].args.value(0).toString(), QStringLiteral("sleep:idle"));
        QCOMPARE(calls[0].args.value(2).toString(), reason);
        QCOMPARE(calls[0].args.value(3).toString(), QStringLiteral("block"));
        QVERIFY(!services.loginInhibitor->released());
        if (services.power)
            QVERIFY(services.power->calls(QStringLiteral("Inhibit")).isEmpty());
        break;
    }
    case SleepInhibitor::Held::SessionServices:
        for (auto* service : {services.power.get(), services.screenSaver.get()}) {
            const auto calls = service->calls(QStringLiteral("Inhibit"));
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].args.value(1).toString(), reason);
        }
        break;
    case SleepInhibitor::Held::Nothing:
        break;
    }

    desktop.batchProgress(0.5, 2);
    QCOMPARE(desktop.inhibitor().held(), expected); // held through the batch
    desktop.batchEnded({cancelled ? 0 : 3, 0, cancelled, QString()});
    // held() drops at once, without a wait, while the services learn of the release a little
    // later; hence the waiting macros below.
    QCOMPARE(desktop.inhibitor().held(), SleepInhibitor::Held::Nothing);

    switch (expected) {
    case SleepInhibitor::Held::Portal:
        QTRY_COMPARE(services.portal->calls(QStringLiteral("Close")).size(), 1);
        // Close goes to the request object whose path Inhibit returned, not to the object Inhibit
        // was called on.
        QCOMPARE(services.portal->calls(QStringLiteral("Close"))[0].path, InhibitServices::REQUEST_PATH);
        QCOMPARE(services.portal->calls(QStringLiteral("Close"))[0].interface,
                 QStringLiteral("org.freedesktop.portal.Request"));
        break;
    case SleepInhibitor::Held::Login:
        QTRY_VERIFY(services.loginInhibitor->released());
        break;
    case SleepInhibitor::Held::SessionServices:
        QTRY_COMPARE(services.power->calls(QStringLiteral("UnInhibit")).size(), 1);
        QTRY_COMPARE(services.screenSaver->calls(QStringLiteral("UnInhibit")).size(), 1);
        // Each service must get its own cookie back. The 0 for the screen saver makes sure that a
        // cookie of zero is released too and not taken for "none held".
        QCOMPARE(services.power->calls(QStringLiteral("UnInhibit"))[0].args.value(0).toUInt(), 41u);
        QCOMPARE(services.screenSaver->calls(QStringLiteral("UnInhibit"))[0].args.value(0).toUInt(), 0u);
        break;
    case SleepInhibitor::Held::Nothing:
        break;
    }

    // The next batch takes a new one.
    desktop.batchStarted({QStringLiteral("/music/d.wav")});
    QTRY_COMPARE(desktop.inhibitor().held(), expected);
    desktop.batchEnded({1, 0, false, QString()});
}

// held is an int here because the probe prints the number of the enum value.
void TestDesktop::inhibitorEndsWithTheProcess_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("held");
    QTest::newRow("portal") << QStringLiteral("portal") << int(SleepInhibitor::Held::Portal);
    QTest::newRow("logind") << QStringLiteral("login1") << int(SleepInhibitor::Held::Login);
    QTest::newRow("session services") << QStringLiteral("session") << int(SleepInhibitor::Held::SessionServices);
}

// Kills a process that holds an inhibitor and checks that what a service relies on to notice is
// gone: the caller's name on the bus, or the last copy of logind's pipe end.
void TestDesktop::inhibitorEndsWithTheProcess()
{
    QFETCH(QString, service);
    QFETCH(int, held);
    InhibitServices services({service});
    QVERIFY(services.allRegistered());
    QProcess probe;
    probe.start(m_probe, {});
    QVERIFY(probe.waitForStarted());
    probe.write("start /music/a.wav\n");
    const QByteArray heldLine = QByteArrayLiteral("held ") + QByteArray::number(held);
    // waitForReadyRead() fetches what the probe has written, and peek() leaves it in the buffer,
    // so a line that arrives in pieces is still found on a later try. The comma expression does
    // both on every try, for about 10 seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT((probe.waitForReadyRead(50), probe.peek(1 << 16).contains(heldLine)), 10000);

    // The portal and the session services watch their caller's name on the bus,
    // as the real ones do; logind's pipe needs no watching.
    BusRecorder* recorder = services.portal ? services.portal.get() : services.power.get();
    // With logind both pointers are null, so recorder is null and caller stays empty. The sender
    // is noted before the kill to have a name to look up afterwards.
    QString caller;
    if (recorder)
        caller = recorder->calls(QStringLiteral("Inhibit")).value(0).sender;
    probe.kill(); // SIGKILL: nothing of Velmo's runs after it
    QVERIFY(probe.waitForFinished());

    if (services.loginInhibitor) {
        QTRY_VERIFY(services.loginInhibitor->released());
    } else {
        QVERIFY(!caller.isEmpty());
        // The bus drops a unique name when its connection closes, so this turns false with no help
        // from the dead process.
        const auto hasOwner = [&] { return recorder->connection().interface()->isServiceRegistered(caller).value(); };
        QTRY_VERIFY(!hasOwner());
    }
}

void TestDesktop::noBusNoInhibitorNoHandOver()
{
    // No session bus and no system bus: the batch's calls go through silently.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No socket is made at this path, so connecting to either bus fails. Both variables have to be
    // set: left alone, the probe would inherit the test's own buses.
    const QString nowhere = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nowhere);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), nowhere);
    probe.setProcessEnvironment(env);
    probe.start(m_probe, {});
    QVERIFY(probe.waitForStarted());
    // All commands go in before any answer is read, and closing the input afterwards lets the
    // probe finish by itself, so an exit code of 0 means it got through the batch without a bus.
    probe.write("claim /music/a.wav\nstart /music/a.wav\nprogress 0.5 1\nend 1 0 0\n");
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    // "held 0": every way to keep the machine awake was refused.
    QCOMPARE(out, QStringLiteral("role alone\nok claim\nheld 0\nok start\nok progress\nok end\n"));
}

// Looks at the launcher entry from two sides: a Query answered while the batch runs, and the
// Update signals dbus-monitor saw. The monitor has to be listening before the batch starts, or the
// first update would be lost.
void TestDesktop::launcherEntryShowsTheBatch()
{
    // An independent observer of the bus, as a dock is.
    QProcess fullMonitor;
    fullMonitor.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
    QVERIFY(fullMonitor.waitForStarted());
    // dbus-monitor is listening once it reports its own connection's NameAcquired.
    QTRY_VERIFY((fullMonitor.waitForReadyRead(50), fullMonitor.peek(1 << 16).contains("NameAcquired")));

    WindowSide window;
    window.active = true;
    BatchDesktop desktop(window.hooks(m_logo));
    // A dock of its own on the bus.
    QDBusConnection observer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));

    desktop.batchStarted({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav"), QStringLiteral("/m/c.wav")});
    desktop.batchProgress(0.25, 3);
    desktop.batchProgress(0.5, 2);

    // A dock that asks while the batch runs.
    QDBusMessage query =
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), LauncherEntry::OBJECT_PATH,
                                       QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Query"));
    // Velmo's side answers from this same thread, so a blocking call would keep the answer from
    // being made; the wait below runs the event loop instead.
    QDBusPendingCall pending = observer.asyncCall(query);
    QTRY_VERIFY(pending.isFinished());
    const QDBusMessage answer = pending.reply();
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(answer.arguments().value(0).toString(), QStringLiteral("application://app.velmo.Velmo.desktop"));
    const QVariantMap running = qdbus_cast<QVariantMap>(answer.arguments().value(1));
    QCOMPARE(running.value(QStringLiteral("progress")).toDouble(), 0.5);
    QCOMPARE(running.value(QStringLiteral("count")).toLongLong(), 2);
    QCOMPARE(running.value(QStringLiteral("progress-visible")).toBool(), true);
    QCOMPARE(running.value(QStringLiteral("count-visible")).toBool(), true);

    desktop.batchEnded({3, 0, false, QString()});
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));

    // What went over the bus, in order: four updates from Velmo's connection.
    const QString me = QDBusConnection::sessionBus().baseService();
    // dbus-monitor writes a message line by line: one is whole once its array's closing line is in.
    const QRegularExpression wholeUpdate(QStringLiteral("member=Update[^\\n]*\\n(?:[^\\n]*\\n)*?   \\]\\n"));
    // The pattern skips lines until one of three spaces and a bracket, the end of the outermost
    // array; inner ones are indented further. peek() keeps the text for readAll() below, and the
    // monitor is killed only after four whole updates are in.
    QTRY_COMPARE_WITH_TIMEOUT(
        (fullMonitor.waitForReadyRead(50), QString::fromUtf8(fullMonitor.peek(1 << 20)).count(wholeUpdate)), 4, 10000);
    fullMonitor.kill();
    fullMonitor.waitForFinished();
    const QString text = QString::fromUtf8(fullMonitor.readAll());
    // dbus-monitor also prints what the bus tells it of its own connection.
    QStringList signalsSeen;
    for (const QString& message : text.split(QStringLiteral("signal time="), Qt::SkipEmptyParts)) {
        if (message.contains(QStringLiteral("member=Update")))
            signalsSeen << message;
    }
    QCOMPARE(signalsSeen.size(), 4);
    struct Expected {
        QString progress;
        QString count;
        bool visible;
    };
    // One row for each call above: the start with three files, the two progress reports and the
    // end. The end sends zeros and hides both, so nothing stays on the icon.
    const QList<Expected> expected{{QStringLiteral("double 0"), QStringLiteral("int64 3"), true},
                                   {QStringLiteral("double 0.25"), QStringLiteral("int64 3"), true},
                                   {QStringLiteral("double 0.5"), QStringLiteral("int64 2"), true},
                                   {QStringLiteral("double 0"), QStringLiteral("int64 0"), false}};
    for (int i = 0; i < 4; ++i) {
        const QString& seen = signalsSeen[i];
        QVERIFY2(seen.contains(QStringLiteral("sender=") + me), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("string \"application://app.velmo.Velmo.desktop\"")), qPrintable(seen));
        // Finds a key followed by its variant's value. The blank required at the end keeps "double
        // 0" from matching "double 0.25", the quotes keep progress apart from progress-visible,
        // and escape() makes the dot in 0.25 a plain dot.
        const auto entry = [&](const QString& key, const QString& value) {
            return QRegularExpression(
                       QStringLiteral("string \"%1\"\\s+variant\\s+%2\\s").arg(key, QRegularExpression::escape(value)))
                .match(seen)
                .hasMatch();
        };
        const QString shown = expected[i].visible ? QStringLiteral("boolean true") : QStringLiteral("boolean false");
        QVERIFY2(entry(QStringLiteral("progress"), expected[i].progress), qPrintable(seen));
        QVERIFY2(entry(QStringLiteral("count"), expected[i].count), qPrintable(seen));
        QVERIFY2(entry(QStringLiteral("progress-visible"), shown), qPrintable(seen));
        QVERIFY2(entry(QStringLiteral("count-visible"), shown), qPrintable(seen));
    }
}

// The failed count is expected only when there is one, and a cancelled batch gets a body only if
// files were done before the cancel.
void TestDesktop::noticeSaysHowTheBatchWent_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("all done") << 3 << 0 << false << QStringLiteral("3 files done") << QString();
    QTest::newRow("partly failed") << 2 << 1 << false << QStringLiteral("2 done, 1 failed") << QString();
    QTest::newRow("cancelled") << 0 << 0 << true << QStringLiteral("Cancelled") << QString();
    QTest::newRow("cancelled after one") << 1 << 0 << true << QStringLiteral("Cancelled")
                                         << QStringLiteral("1 file done before the cancel");
}

void TestDesktop::noticeSaysHowTheBatchWent()
{
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(bool, cancelled);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    WindowSide window;
    BatchDesktop desktop(window.hooks(m_logo));
    QSignalSpy shown(&desktop.notice(), &DoneNotice::shown);
    desktop.batchStarted({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav"), QStringLiteral("/m/c.wav")});
    desktop.batchEnded({done, failed, cancelled, m_dir.path()});
    QVERIFY(shown.wait());
    QTRY_COMPARE(displayedNotices(), 1);

    // dunst's own record of it, once closed.
    run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    // The history also holds notices of earlier rows; the newest, which is this one, comes first,
    // and the id compared below confirms it.
    const QList<QJsonObject> history = dunstHistory();
    QVERIFY(!history.isEmpty());
    const QJsonObject& notice = history.first();
    QCOMPARE(field(notice, QStringLiteral("id")).toUInt(), shown.first().first().value<std::uint32_t>());
    QCOMPARE(field(notice, QStringLiteral("appname")), QStringLiteral("Velmo"));
    QCOMPARE(field(notice, QStringLiteral("summary")), summary);
    QCOMPARE(field(notice, QStringLiteral("body")), body);
    QCOMPARE(field(notice, QStringLiteral("icon_path")), m_logo); // dunst found and loaded the icon
}

void TestDesktop::noNoticeWhileTheWindowIsActive()
{
    WindowSide window;
    window.active = true;
    BatchDesktop desktop(window.hooks(m_logo));
    desktop.batchStarted({QStringLiteral("/m/a.wav")});
    desktop.batchEnded({1, 0, false, m_dir.path()});
    // A notice that must not come cannot be waited for. After this round trip one sent by
    // batchEnded() on this connection would already be with dunst, so the count can be checked
    // right away.
    roundTripToNotifications();
    QCOMPARE(displayedNotices(), 0);
    QVERIFY(!desktop.notice().shownId());
}

void TestDesktop::noticeDefaultActionRaisesTheWindow()
{
    WindowSide window;
    BatchDesktop desktop(window.hooks(m_logo));
    QSignalSpy shown(&desktop.notice(), &DoneNotice::shown);
    desktop.batchStarted({QStringLiteral("/m/a.wav")});
    desktop.batchEnded({1, 0, false, m_dir.path()});
    QVERIFY(shown.wait());
    QTRY_COMPARE(displayedNotices(), 1);
    QCOMPARE(window.raised, 0);
    // What a click on the notice does in dunst: its default action.
    run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
    QTRY_COMPARE(window.raised, 1);
}

// With a file manager's service on the bus the folder goes to its ShowFolders call; without it the
// path goes to xdg-open.
void TestDesktop::noticeOpensTheFolder_data()
{
    QTest::addColumn<bool>("fileManagerService");
    QTest::newRow("file manager on the bus") << true;
    QTest::newRow("xdg-open") << false;
}

void TestDesktop::noticeOpensTheFolder()
{
    QFETCH(bool, fileManagerService);
    // The space in the name tells the two routes apart: the file manager gets a URL with %20,
    // xdg-open the plain path with the space. XXXXXX is replaced with random characters.
    QTemporaryDir songFolder(m_dir.filePath(QStringLiteral("song XXXXXX")));
    QVERIFY(songFolder.isValid());
    std::unique_ptr<BusRecorder> fileManager;
    if (fileManagerService) {
        fileManager =
            std::make_unique<BusRecorder>(QDBusConnection::SessionBus, QStringLiteral("org.freedesktop.FileManager1"));
        fileManager->answer(QStringLiteral("ShowFolders"), [](const QDBusMessage&) { return QList<QVariant>{}; });
        QVERIFY(fileManager->registered());
    }
    // xdg-open as the desktop's: a stand-in first on the search path that writes down what it was given.
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened"));
    {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so every argument gets a line of its own: a
        // path split at its space would show as two lines.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(opened).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    // PATH belongs to the whole process, and a failing check returns early; the guard puts it back
    // either way.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    WindowSide window;
    BatchDesktop desktop(window.hooks(m_logo));
    QSignalSpy shown(&desktop.notice(), &DoneNotice::shown);
    desktop.batchStarted({QStringLiteral("/m/a.wav")});
    desktop.batchEnded({1, 0, false, songFolder.path()});
    QVERIFY(shown.wait());
    QTRY_COMPARE(displayedNotices(), 1);
    // dunst's context menu offers the notice's actions; its menu program picks "Open folder".
    QFile::remove(qEnvironmentVariable("VELMO_DESKTOP_DMENU_LOG"));
    run(QStringLiteral("dunstctl"), {QStringLiteral("context")});

    const QString url = QUrl::fromLocalFile(songFolder.path()).toString(QUrl::FullyEncoded);
    if (fileManagerService) {
        QTRY_COMPARE(fileManager->calls(QStringLiteral("ShowFolders")).size(), 1);
        const auto call = fileManager->calls(QStringLiteral("ShowFolders")).first();
        QCOMPARE(call.args.value(0).toStringList(), QStringList{url});
        QVERIFY(!QFile::exists(opened));
    } else {
        // Gives an empty string until the script has made the file, so the comparison is tried
        // again; the line feed expected at the end is printf's.
        const auto given = [&] {
            QFile file(opened);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_COMPARE(given(), songFolder.path() + QLatin1Char('\n'));
    }
    QCOMPARE(window.raised, 0);
    QFile menu(qEnvironmentVariable("VELMO_DESKTOP_DMENU_LOG"));
    QVERIFY(menu.open(QIODevice::ReadOnly));
    QVERIFY2(QString::fromUtf8(menu.readAll()).contains(QStringLiteral("Open folder")), "dunst offered no Open folder");
}

// A QCoreApplication is enough here: WindowSide stands for the window, and the icon is passed as a
// path.
QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
