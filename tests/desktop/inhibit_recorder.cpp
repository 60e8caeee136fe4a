// The recording stand-ins of the inhibiting services (inhibitservices.h) in a
// process of their own, for a test that is not written in C++:
//   inhibit_recorder SERVICE...        portal, login1, session
// prints "ready" once every service holds its name on the bus, then one JSON
// object a line as it happens:
//   {"service": NAME, "member": MEMBER, "sender": ..., "path": ..., "interface": ..., "args": [...]}
//       for each call made to a service (an a{sv} argument as an object)
//   {"service": "org.freedesktop.login1", "member": "released"}
//       when the last copy of logind's inhibitor's file descriptor is closed
// and ends when its standard input closes.

#include "inhibitservices.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

void sayJson(const QJsonObject& object)
{
    say(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject describe(const QString& service, const BusRecorder::Call& call)
{
    QJsonArray args;
    for (const QVariant& arg : call.args) {
        if (arg.canConvert<QDBusArgument>())
            args << QJsonValue::fromVariant(qdbus_cast<QVariantMap>(arg));
        else
            args << QJsonValue::fromVariant(arg);
    }
    return {{QStringLiteral("service"), service},          {QStringLiteral("member"), call.member},
            {QStringLiteral("sender"), call.sender},       {QStringLiteral("path"), call.path},
            {QStringLiteral("interface"), call.interface}, {QStringLiteral("args"), args}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InhibitServices services(QCoreApplication::arguments().mid(1));
    if (!services.allRegistered()) {
        std::fputs("inhibit_recorder: a service could not take its name\n", stderr);
        return 1;
    }
    const std::pair<BusRecorder*, QString> recorders[] = {{services.portal.get(), InhibitServices::PORTAL},
                                                          {services.login.get(), InhibitServices::LOGIN},
                                                          {services.power.get(), InhibitServices::POWER},
                                                          {services.screenSaver.get(), InhibitServices::SCREENSAVER}};
    for (const auto& [recorder, name] : recorders) {
        if (recorder)
            recorder->watch([name](const BusRecorder::Call& call) { sayJson(describe(name, call)); });
    }
    services.onLoginInhibitor = [](LoginInhibitor& inhibitor) {
        inhibitor.onReleased([] {
            sayJson({{QStringLiteral("service"), InhibitServices::LOGIN},
                     {QStringLiteral("member"), QStringLiteral("released")}});
        });
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    say("ready");
    return QCoreApplication::exec();
}
