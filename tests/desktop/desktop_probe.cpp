// Velmo's desktop side in a process of its own, driven line by line on stdin,
// for what a test cannot do to itself: be killed while holding an inhibitor,
// or run with no bus at all. Commands (answered "ok <command>" once done):
//   claim [FILE...]                       SingleInstance::claimOrHandOver; prints "role first|handed|alone"
//   start FILE...                         batchStarted
//   progress FRACTION LEFT                batchProgress
//   end DONE FAILED CANCELLED [FOLDER]    batchEnded (CANCELLED 0 or 1)
// and prints "held N" (SleepInhibitor::Held as a number) when the inhibitor changes,
// "raise" and "add PATH|PATH..." when the desktop asks the window for them.

#include "desktop/batchdesktop.h"
#include "desktop/singleinstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace velmo;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DesktopHooks hooks;
    hooks.isWindowActive = [] { return false; };
    hooks.raiseWindow = [] { say(QStringLiteral("raise")); };
    hooks.icon = QStringLiteral("app.velmo.Velmo");
    BatchDesktop desktop(hooks);
    QObject::connect(&desktop.inhibitor(), &SleepInhibitor::heldChanged,
                     [](SleepInhibitor::Held held) { say(QStringLiteral("held %1").arg(int(held))); });
    SingleInstance instance;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString command = words.first();
            const QStringList args = words.mid(1);
            if (command == QStringLiteral("claim")) {
                const SingleInstance::Role role = instance.claimOrHandOver(args);
                if (role == SingleInstance::Role::First)
                    instance.service()->attach(
                        [](const QStringList& paths) { say(QStringLiteral("add ") + paths.join(QLatin1Char('|'))); },
                        [] { say(QStringLiteral("raise")); });
                say(QStringLiteral("role ") + (role == SingleInstance::Role::First        ? QStringLiteral("first")
                                               : role == SingleInstance::Role::HandedOver ? QStringLiteral("handed")
                                                                                          : QStringLiteral("alone")));
            } else if (command == QStringLiteral("start")) {
                desktop.batchStarted(args);
            } else if (command == QStringLiteral("progress") && args.size() == 2) {
                desktop.batchProgress(args.at(0).toDouble(), args.at(1).toInt());
            } else if (command == QStringLiteral("end") && args.size() >= 3) {
                desktop.batchEnded(
                    {args.at(0).toInt(), args.at(1).toInt(), args.at(2) == QStringLiteral("1"), args.value(3)});
            } else {
                say(QStringLiteral("unknown ") + line);
                continue;
            }
            say(QStringLiteral("ok ") + command);
        }
    });
    return QCoreApplication::exec();
}
