#include "busrecorder.h"

#include <QDBusConnectionInterface>
#include <QUuid>

BusRecorder::BusRecorder(QDBusConnection::BusType bus, const QString& service)
    : m_name(QStringLiteral("recorder-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(QDBusConnection::connectToBus(bus, m_name)), m_service(service)
{
    m_registered = m_connection.isConnected() &&
                   m_connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                   m_connection.registerService(service);
}

BusRecorder::~BusRecorder()
{
    m_connection.unregisterService(m_service);
    m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_name);
}

QList<BusRecorder::Call> BusRecorder::calls(const QString& member) const
{
    QList<Call> found;
    for (const Call& call : m_calls) {
        if (call.member == member)
            found << call;
    }
    return found;
}

bool BusRecorder::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    m_calls << Call{message.service(), message.path(), message.interface(), message.member(), message.arguments()};
    if (m_observer)
        m_observer(m_calls.last());
    const auto found = m_answers.find(message.member());
    std::optional<QList<QVariant>> reply;
    if (found != m_answers.end())
        reply = found->second(message);
    QDBusConnection(connection)
        .send(reply ? message.createReply(*reply)
                    : message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not answered here")));
    return true;
}

QString BusRecorder::introspect(const QString& /*path*/) const
{
    return {};
}
