#pragma once

#include "busrecorder.h"
#include "logininhibitor.h"

#include <QString>

#include <QStringList>
#include <functional>

#include <memory>

// The inhibiting services a test offers, each a recording stand-in answering as
// the real one does: "portal" (org.freedesktop.portal.Desktop's Inhibit),
// "login1" (logind's Inhibit on the system bus stand-in) and "session"
// (org.freedesktop.PowerManagement and ScreenSaver).
struct InhibitServices {
    static const QString PORTAL;
    static const QString LOGIN;
    static const QString POWER;
    static const QString SCREENSAVER;
    // The request object the portal stand-in answers Inhibit with.
    static const QString REQUEST_PATH;
    // The cookies the session stand-ins hand out (0 is a cookie like any other).
    static constexpr uint POWER_COOKIE = 41;
    static constexpr uint SCREENSAVER_COOKIE = 0;

    std::unique_ptr<BusRecorder> portal, login, power, screenSaver;
    // logind's inhibitor of the latest Inhibit call.
    std::unique_ptr<LoginInhibitor> loginInhibitor;
    // Called with each new logind inhibitor, before it is handed out.
    std::function<void(LoginInhibitor&)> onLoginInhibitor;

    explicit InhibitServices(const QStringList& offered);
    bool allRegistered() const;
};
