#pragma once

#include "desktop/applicationservice.h"

#include <QStringList>

#include <memory>

namespace velmo {

// One Velmo per user session, through the session bus: the first Velmo owns the
// name app.velmo.Velmo and answers org.freedesktop.Application there (which
// also lets a desktop entry with DBusActivatable reach it); a later start hands
// its files to that one with Open (or asks it to come forward with Activate)
// and ends. With no session bus, or when the running Velmo does not answer,
// each start is on its own. Only paths travel. UI thread.
class SingleInstance final {
public:
    enum class Role {
        First,      // owns the name; the window's hooks go to service()
        HandedOver, // the running Velmo has the files; this process should end
        Alone,      // no session bus, or no answer: runs on its own as before
    };

    SingleInstance();
    ~SingleInstance();

    // Files are absolute paths (a start's command-line files).
    Role claimOrHandOver(const QStringList& files);

    // Present in the first Velmo; null otherwise.
    ApplicationService* service() const { return m_service.get(); }

private:
    std::unique_ptr<ApplicationService> m_service;
};

} // namespace velmo
