#pragma once

#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// logind's way of holding an inhibitor: the caller gets the write end of a pipe,
// and the inhibitor lasts until every copy of it is closed (read() sees the end).
class LoginInhibitor {
public:
    LoginInhibitor();
    ~LoginInhibitor();
    LoginInhibitor(const LoginInhibitor&) = delete;
    LoginInhibitor& operator=(const LoginInhibitor&) = delete;

    // The caller's end, handed out once; the service keeps no copy of it.
    QDBusUnixFileDescriptor handOut();
    bool released() const { return m_released; }
    // Called once, when the last copy of the caller's end is closed.
    void onReleased(std::function<void()> call) { m_onReleased = std::move(call); }

private:
    int m_read = -1;
    int m_write = -1;
    bool m_released = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onReleased;
};
