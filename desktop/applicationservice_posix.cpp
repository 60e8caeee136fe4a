#include "desktop/applicationservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include <unistd.h>

namespace velmo {

ApplicationService::ApplicationService(QObject* parent) : QObject(parent) {}

void ApplicationService::attach(std::function<void(const QStringList&)> addFiles, std::function<void()> raiseWindow)
{
    m_addFiles = std::move(addFiles);
    m_raiseWindow = std::move(raiseWindow);
    const QStringList waiting = std::exchange(m_waiting, {});
    if (!waiting.isEmpty() && m_addFiles)
        m_addFiles(waiting);
    if (std::exchange(m_raiseWaiting, false) && m_raiseWindow)
        m_raiseWindow();
}

QStringList ApplicationService::localPaths(const QStringList& uris)
{
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host != QStringLiteral("localhost"))
            continue;
        // Not toLocalFile(): it keeps a host, even "localhost", as a network path.
        const QString path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(QLatin1Char('/')))
            paths << path;
    }
    return paths;
}

bool ApplicationService::callerIsThisUser()
{
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Velmo serves only its own user"));
    return false;
}

void ApplicationService::deliver(const QStringList& paths)
{
    if (!m_raiseWindow) {
        m_waiting << paths;
        m_raiseWaiting = true;
        return;
    }
    if (!paths.isEmpty() && m_addFiles)
        m_addFiles(paths);
    m_raiseWindow();
}

void ApplicationService::Activate(const QVariantMap& /*platformData*/)
{
    if (callerIsThisUser())
        deliver({});
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& /*platformData*/)
{
    if (callerIsThisUser())
        deliver(localPaths(uris));
}

void ApplicationService::ActivateAction(const QString& action, const QVariantList& /*parameter*/,
                                        const QVariantMap& /*platformData*/)
{
    if (!callerIsThisUser())
        return;
    // The desktop entry declares no actions.
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("Velmo has no action %1").arg(action));
}

} // namespace velmo
