/*
 * Takes a sleep inhibitor by trying services in turn, each step started from the failed reply of
 * the one before: portal, then logind, then the two session services together. hold() starts the
 * chain and release() gives back whatever it has gained so far. Both raise m_generation, and
 * callAsync() compares that number when a reply arrives, so an answer to an earlier hold is handed
 * back instead of being stored. heldChanged reports where the chain ended.
 */
#include "desktop/sleepinhibitor.h"

#include "desktop/desktopids.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velmo {

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString LOGIN_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString POWER_SERVICE = QStringLiteral("org.freedesktop.PowerManagement");
const QString POWER_PATH = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString POWER_INTERFACE = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");

// The portal's flags: 4 suspend, 8 idle; logind's "sleep:idle" says the same.
constexpr uint PORTAL_SUSPEND_AND_IDLE = 4 | 8;
// A service that takes longer than this is treated as absent: the next one is tried.
constexpr int CALL_TIMEOUT_MS = 5000;

const QString APP_NAME = QStringLiteral("Velmo");

// Nobody waits for the answer and no object is tied to the call, so this also works while a
// SleepInhibitor is being destroyed.
void sendAndForget(bool systemBus, const QDBusMessage& call)
{
    QDBusConnection bus = systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.asyncCall(call, CALL_TIMEOUT_MS);
}

void closePortalRequest(const QString& request)
{
    sendAndForget(false, QDBusMessage::createMethodCall(PORTAL_SERVICE, request,
                                                        QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Close")));
}

void unInhibit(const QString& service, const QString& path, const QString& interface, std::uint32_t cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
    call << cookie;
    sendAndForget(false, call);
}

} // namespace

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent) {}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

// With no bus, onReply gets a made-up error before callAsync() returns, so a caller must have its
// state ready first. Otherwise exactly one handler runs later from the event loop, or none for an
// outdated error. The watcher is a child of this object and the connection is bound to it, so no
// handler runs once the object is gone.
template <typename OnReply, typename OnStale>
void SleepInhibitor::callAsync(const QDBusMessage& call, bool systemBus, OnReply onReply, OnStale onStale)
{
    QDBusConnection bus = systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        onReply(QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no bus")));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), this);
    // Comparing m_wanted would not be enough: hold, release, hold leaves it true again. The
    // generation tells the holds apart: the first call carries 1, the second hold has made it 3,
    // so the first reply is stale.
    const std::uint64_t generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, onReply, onStale](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (generation != m_generation) {
                    // An error granted nothing, so only a real reply has something to give back.
                    if (reply.type() == QDBusMessage::ReplyMessage)
                        onStale(reply);
                    return;
                }
                onReply(reply);
            });
}

// A second hold() before release() changes nothing, and its reason is dropped.
void SleepInhibitor::hold(const QString& reason)
{
    if (m_wanted)
        return;
    m_wanted = true;
    // Must come before tryPortal(), because callAsync() records the number with the call.
    ++m_generation;
    m_reason = reason;
    tryPortal();
}

void SleepInhibitor::release()
{
    if (!m_wanted)
        return;
    // The new generation makes replies still under way stale. A release can fall between the two
    // session services' answers: the cookie already stored is given back below, the other one by
    // its stale handler when it arrives. m_held is still Nothing in that case, so no signal
    // follows.
    m_wanted = false;
    ++m_generation;
    if (!m_portalRequest.isEmpty())
        closePortalRequest(m_portalRequest);
    m_portalRequest.clear();
    m_loginFd = QDBusUnixFileDescriptor(); // closing our copy ends logind's inhibitor
    if (m_powerCookie)
        unInhibit(POWER_SERVICE, POWER_PATH, POWER_INTERFACE, *m_powerCookie);
    if (m_screenSaverCookie)
        unInhibit(SCREENSAVER_SERVICE, SCREENSAVER_PATH, SCREENSAVER_SERVICE, *m_screenSaverCookie);
    m_powerCookie.reset();
    m_screenSaverCookie.reset();
    m_sessionAnswersAwaited = 0;
    setHeld(Held::Nothing);
}

void SleepInhibitor::tryPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // No parent window to name: Velmo is not sandboxed and the inhibitor is for the whole batch.
    call << QString() << PORTAL_SUSPEND_AND_IDLE << QVariantMap{{QStringLiteral("reason"), m_reason}};
    callAsync(
        call, false,
        [this](const QDBusMessage& reply) {
            const QList<QVariant> args = reply.arguments();
            // The type is checked first because an error reply can have arguments too, usually its
            // message text.
            if (reply.type() == QDBusMessage::ReplyMessage && !args.isEmpty()) {
                m_portalRequest = qvariant_cast<QDBusObjectPath>(args.first()).path();
                setHeld(Held::Portal);
            } else {
                tryLogin();
            }
        },
        [](const QDBusMessage& reply) {
            if (!reply.arguments().isEmpty())
                closePortalRequest(qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path());
        });
}

void SleepInhibitor::tryLogin()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(LOGIN_SERVICE, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << APP_NAME << m_reason << QStringLiteral("block");
    callAsync(
        call, true,
        [this](const QDBusMessage& reply) {
            const QList<QVariant> args = reply.arguments();
            // A default-made descriptor is invalid, so an empty reply falls through to the session
            // services like an error does.
            const auto fd =
                args.isEmpty() ? QDBusUnixFileDescriptor() : qvariant_cast<QDBusUnixFileDescriptor>(args.first());
            if (reply.type() == QDBusMessage::ReplyMessage && fd.isValid()) {
                m_loginFd = fd;
                setHeld(Held::Login);
            } else {
                trySessionServices();
            }
        },
        // The reply's descriptor closes with the reply: nothing more to give back.
        [](const QDBusMessage&) {});
}

void SleepInhibitor::trySessionServices()
{
    // Set before the calls: without a session bus both handlers run inside callAsync() and count
    // this down to 0 before the function returns.
    m_sessionAnswersAwaited = 2;
    // Makes one reply handler for either service; the pointer says which member gets the cookie.
    // An error leaves that member empty but is still counted as an answer.
    const auto takeCookie = [this](std::optional<std::uint32_t>* cookie) {
        return [this, cookie](const QDBusMessage& reply) {
            const QList<QVariant> args = reply.arguments();
            if (reply.type() == QDBusMessage::ReplyMessage && !args.isEmpty())
                *cookie = args.first().toUInt();
            sessionServiceAnswered();
        };
    };
    QDBusMessage power =
        QDBusMessage::createMethodCall(POWER_SERVICE, POWER_PATH, POWER_INTERFACE, QStringLiteral("Inhibit"));
    power << APP_NAME << m_reason;
    callAsync(power, false, takeCookie(&m_powerCookie), [](const QDBusMessage& reply) {
        unInhibit(POWER_SERVICE, POWER_PATH, POWER_INTERFACE, reply.arguments().value(0).toUInt());
    });
    QDBusMessage screenSaver = QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH,
                                                              SCREENSAVER_SERVICE, QStringLiteral("Inhibit"));
    screenSaver << APP_NAME << m_reason;
    callAsync(screenSaver, false, takeCookie(&m_screenSaverCookie), [](const QDBusMessage& reply) {
        unInhibit(SCREENSAVER_SERVICE, SCREENSAVER_PATH, SCREENSAVER_SERVICE, reply.arguments().value(0).toUInt());
    });
}

// Waits for both answers, so one signal covers the pair: the first takes the count from 2 to 1 and
// returns, the second reaches 0 and decides. One cookie is enough to count as held. When both
// failed, the signal is emitted directly, since m_held is already Nothing and setHeld() would stay
// silent.
void SleepInhibitor::sessionServiceAnswered()
{
    if (--m_sessionAnswersAwaited > 0)
        return;
    // Every way was refused: the batch runs as it would without a desktop.
    if (m_powerCookie || m_screenSaverCookie)
        setHeld(Held::SessionServices);
    else
        Q_EMIT heldChanged(Held::Nothing);
}

// Stores the value before the signal, so a slot that calls held() sees the new state.
void SleepInhibitor::setHeld(Held held)
{
    if (held == m_held)
        return;
    m_held = held;
    Q_EMIT heldChanged(held);
}

} // namespace velmo
