/*
 * Checks a folder path, then asks the session bus's file manager service to show it, and starts
 * xdg-open instead when there is no bus or the call comes back as an error, be it a refusal or a
 * timeout.
 */
#include "desktop/folderopener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace velmo {

namespace {

constexpr int CALL_TIMEOUT_MS = 5000;

void openWithXdgOpen(const QString& folder)
{
    // Detached: the file manager outlives the call and is no child of ours to wait for.
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

} // namespace

bool openFolderInFileManager(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute() || !info.isDir())
        return false;
    const QString path = QDir::cleanPath(info.absoluteFilePath());

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithXdgOpen(path);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS));
    // Runs after the function has returned, so it holds its own copy of the path.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError())
            openWithXdgOpen(path);
    });
    return true;
}

} // namespace velmo
