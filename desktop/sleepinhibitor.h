#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QDBusMessage;

namespace velmo {

// Keeps the machine from suspending while it is idle, through the first of the
// desktop's standard interfaces that answers:
//   1. the XDG desktop portal's org.freedesktop.portal.Inhibit (session bus),
//      flags suspend and idle; released by closing the request it returns;
//   2. org.freedesktop.login1.Manager.Inhibit "sleep:idle", mode "block"
//      (system bus); released by closing the file descriptor it returns, which
//      the kernel closes for us when the process ends in any way;
//   3. org.freedesktop.PowerManagement.Inhibit and org.freedesktop.ScreenSaver
//      (session bus), each taken where it answers; released by UnInhibit.
// The portal and the session services drop an inhibitor whose caller leaves
// the bus, so a killed Velmo holds none of them either. With no bus or no
// service nothing is held and nothing is said.
//
// Calls are asynchronous: hold() and release() never wait for a reply. A reply
// that arrives after the release it was overtaken by is released at once.
// Lives in the UI thread.
class SleepInhibitor final : public QObject {
    Q_OBJECT
public:
    enum class Held { Nothing, Portal, Login, SessionServices };

    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Takes an inhibitor with this reason unless one is held or being asked for.
    void hold(const QString& reason);
    // Gives back whatever is held or being asked for.
    void release();

    // What is held now; Nothing also while the first replies are awaited.
    Held held() const { return m_held; }
    // Whether a hold is in force (asked for and not yet released).
    bool holding() const { return m_wanted; }

Q_SIGNALS:
    // The held inhibitor changed (taken, given back, or every way refused).
    void heldChanged(velmo::SleepInhibitor::Held held);

private:
    void tryPortal();
    void tryLogin();
    void trySessionServices();
    void sessionServiceAnswered();
    void setHeld(Held held);
    // Runs onReply with the reply (or error) of an asynchronous call, unless a
    // release came in between: then onStale runs instead.
    template <typename OnReply, typename OnStale>
    void callAsync(const QDBusMessage& call, bool systemBus, OnReply onReply, OnStale onStale);

    bool m_wanted = false;
    std::uint64_t m_generation = 0; // bumped by each hold and release
    QString m_reason;
    Held m_held = Held::Nothing;

    QString m_portalRequest;                          // the portal's request object, while held
    QDBusUnixFileDescriptor m_loginFd;                // logind's inhibitor, while held
    std::optional<std::uint32_t> m_powerCookie;       // PowerManagement's cookie, while held
    std::optional<std::uint32_t> m_screenSaverCookie; // ScreenSaver's cookie, while held
    int m_sessionAnswersAwaited = 0;
};

} // namespace velmo
