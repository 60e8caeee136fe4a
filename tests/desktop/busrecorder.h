#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

// A recording service on the real bus: owns a well-known name on a connection
// of its own, records every method call made to it and answers each member as
// the test says (an unanswered member gets an error, as from a service that
// lacks it). Stands in for a desktop service that cannot run here.
class BusRecorder final : public QDBusVirtualObject {
public:
    struct Call {
        QString sender;
        QString path;
        QString interface;
        QString member;
        QList<QVariant> args;
    };
    using Answer = std::function<std::optional<QList<QVariant>>(const QDBusMessage& call)>;

    // bus: QDBusConnection::SessionBus or SystemBus (the test's stand-in).
    BusRecorder(QDBusConnection::BusType bus, const QString& service);
    ~BusRecorder() override;

    bool registered() const { return m_registered; }
    void answer(const QString& member, Answer answer) { m_answers[member] = std::move(answer); }
    QList<Call> calls(const QString& member) const;
    // Called with each call as it is recorded, before it is answered.
    void watch(std::function<void(const Call&)> observer) { m_observer = std::move(observer); }
    QDBusConnection& connection() { return m_connection; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    QString m_name;
    QDBusConnection m_connection;
    QString m_service;
    bool m_registered = false;
    std::map<QString, Answer> m_answers;
    QList<Call> m_calls;
    std::function<void(const Call&)> m_observer;
};
