#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace velmo {

// org.freedesktop.Application, as the running Velmo answers it: Open adds the
// local files among the URIs by the drop rule and raises the window; Activate
// raises it. Only a caller of the same user is served (the session bus admits
// no other, and this checks again); only local paths get through, any other
// URI is dropped. Files that arrive before the window is there wait for it.
// Lives in the UI thread.
class ApplicationService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationService(QObject* parent = nullptr);

    // The window's side; files and raises received before are handed on now.
    void attach(std::function<void(const QStringList&)> addFiles, std::function<void()> raiseWindow);

    // The local paths among URIs (file: URLs with no host but this one); the rest is dropped.
    static QStringList localPaths(const QStringList& uris);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData);

private:
    bool callerIsThisUser();
    void deliver(const QStringList& paths);

    std::function<void(const QStringList&)> m_addFiles;
    std::function<void()> m_raiseWindow;
    QStringList m_waiting;
    bool m_raiseWaiting = false;
};

} // namespace velmo
