#pragma once

#include "core/run/batchevents.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmo {

// The desktop notification (org.freedesktop.Notifications) that says how a batch
// ended, with Velmo's icon. Its default action raises the window; its
// "Open folder" action, offered when the last finished song's folder exists,
// shows that folder in the file manager. Only actions of Velmo's own notice
// from the notification service itself are followed, and they carry no path:
// the folder is the one Velmo put there. With no notification service nothing
// happens. Lives in the UI thread.
class DoneNotice final : public QObject {
    Q_OBJECT
public:
    static const QString OPEN_FOLDER_ACTION;

    // icon: an icon file's absolute path or an icon-theme name.
    DoneNotice(QString icon, std::function<void()> raiseWindow, QObject* parent = nullptr);

    void show(const BatchOutcome& outcome);
    // Takes a notice that is still shown away (a new batch makes it old news).
    void withdraw();

    // The last notice, as the notification service numbered it, until withdrawn.
    std::optional<std::uint32_t> shownId() const { return m_id; }
    // Whether that notice is still on display.
    bool open() const { return m_open; }

Q_SIGNALS:
    // The service numbered the notice (its reply to Notify arrived).
    void shown(std::uint32_t id);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void listen();

    QString m_icon;
    std::function<void()> m_raiseWindow;
    bool m_listening = false;
    std::optional<std::uint32_t> m_id;
    bool m_open = false;
    QString m_folder;               // the folder the shown notice's "Open folder" opens
    std::uint64_t m_generation = 0; // bumped by each show and withdraw
};

} // namespace velmo
