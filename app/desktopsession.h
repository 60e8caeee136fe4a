#pragma once

#include "core/run/batchevents.h"
#include "desktop/singleinstance.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace velmo {

class BatchDesktop;
class DemucsApp;

// The desktop around Velmo, wired to the window here because neither knows the
// other: one Velmo per user session, and what the desktop hears of a batch
// (kept awake, progress on the taskbar, a notice at the end). UI thread; lives
// as long as the window.
class DesktopSession final {
public:
    // logoPath: the notices' icon.
    explicit DesktopSession(const QString& logoPath);
    ~DesktopSession();

    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False when a running Velmo took the start's files (or was asked to come
    // forward): this process then ends without a window.
    bool claim(const QStringList& startFiles);

    // What the batch tells the desktop; for the window's seams.
    std::shared_ptr<BatchEvents> batchEvents() const;

    // From here on files handed over by later starts join the list by the drop
    // rule, and the notice's action raises this window.
    void attach(QWidget& window, DemucsApp& app);

private:
    void raiseWindow();

    SingleInstance m_instance;
    std::shared_ptr<BatchDesktop> m_batchDesktop;
    QWidget* m_window = nullptr;
};

} // namespace velmo
