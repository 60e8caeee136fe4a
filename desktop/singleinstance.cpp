#include "desktop/singleinstance.h"

#include "desktop/desktopids.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

namespace velmo {

namespace {

// The running Velmo answers at once; one that does not within this is taken as gone.
constexpr int HAND_OVER_TIMEOUT_MS = 10000;

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    if (m_service) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(APP_OBJECT_PATH);
        bus.unregisterService(APP_ID);
    }
}

SingleInstance::Role SingleInstance::claimOrHandOver(const QStringList& files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Role::Alone;

    // The object is there before the name, so a caller that sees the name finds it.
    auto service = std::make_unique<ApplicationService>();
    if (!bus.registerObject(APP_OBJECT_PATH, service.get(), QDBusConnection::ExportAllSlots))
        return Role::Alone;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = bus.interface()->registerService(
        APP_ID, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_service = std::move(service);
        return Role::First;
    }
    bus.unregisterObject(APP_OBJECT_PATH);

    QDBusMessage call;
    if (files.isEmpty()) {
        call = QDBusMessage::createMethodCall(APP_ID, APP_OBJECT_PATH, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QString& file : files)
            uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(APP_ID, APP_OBJECT_PATH, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    // No auto-start: the name has an owner, and if it just left we start on our own.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, HAND_OVER_TIMEOUT_MS);
    return reply.type() == QDBusMessage::ReplyMessage ? Role::HandedOver : Role::Alone;
}

} // namespace velmo
