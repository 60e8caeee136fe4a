/*
 * Builds the recording services named in the offered list and sets their canned answers. A service
 * that is not offered stays null, so callers test a pointer before use; "session" makes two
 * services at once. Every logind call makes a fresh inhibitor, while the others answer with the
 * same path or cookie each time.
 */
#include "inhibitservices.h"

#include <QDBusObjectPath>

const QString InhibitServices::PORTAL = QStringLiteral("org.freedesktop.portal.Desktop");
const QString InhibitServices::LOGIN = QStringLiteral("org.freedesktop.login1");
const QString InhibitServices::POWER = QStringLiteral("org.freedesktop.PowerManagement");
const QString InhibitServices::SCREENSAVER = QStringLiteral("org.freedesktop.ScreenSaver");
const QString InhibitServices::REQUEST_PATH = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/velmo");

InhibitServices::InhibitServices(const QStringList& offered)
{
    if (offered.contains(QStringLiteral("portal"))) {
        portal = std::make_unique<BusRecorder>(QDBusConnection::SessionBus, PORTAL);
        portal->answer(QStringLiteral("Inhibit"), [](const QDBusMessage&) {
            return QList<QVariant>{QVariant::fromValue(QDBusObjectPath(REQUEST_PATH))};
        });
        portal->answer(QStringLiteral("Close"), [](const QDBusMessage&) { return QList<QVariant>{}; });
    }
    if (offered.contains(QStringLiteral("login1"))) {
        login = std::make_unique<BusRecorder>(QDBusConnection::SystemBus, LOGIN);
        // The hook runs before handOut(), so a release callback is in place before the caller can
        // hold, and close, its end. A second call replaces loginInhibitor and destroys the first.
        // The lambda keeps this, so the object must not move while login can answer.
        login->answer(QStringLiteral("Inhibit"), [this](const QDBusMessage&) {
            loginInhibitor = std::make_unique<LoginInhibitor>();
            if (onLoginInhibitor)
                onLoginInhibitor(*loginInhibitor);
            return QList<QVariant>{QVariant::fromValue(loginInhibitor->handOut())};
        });
    }
    if (offered.contains(QStringLiteral("session"))) {
        power = std::make_unique<BusRecorder>(QDBusConnection::SessionBus, POWER);
        screenSaver = std::make_unique<BusRecorder>(QDBusConnection::SessionBus, SCREENSAVER);
        for (auto* service : {power.get(), screenSaver.get()}) {
            // Differing cookies, 41 and 0, show whether each service gets its own one back.
            const uint cookie = service == power.get() ? POWER_COOKIE : SCREENSAVER_COOKIE;
            service->answer(QStringLiteral("Inhibit"),
                            [cookie](const QDBusMessage&) { return QList<QVariant>{cookie}; });
            service->answer(QStringLiteral("UnInhibit"), [](const QDBusMessage&) { return QList<QVariant>{}; });
        }
    }
}

bool InhibitServices::allRegistered() const
{
    // Services not offered are skipped, so an empty list counts as registered.
    for (const auto* service : {portal.get(), login.get(), power.get(), screenSaver.get()}) {
        if (service && !service->registered())
            return false;
    }
    return true;
}
