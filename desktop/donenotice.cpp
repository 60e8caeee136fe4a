#include "desktop/donenotice.h"

#include "desktop/desktopids.h"
#include "desktop/desktoptexts.h"
#include "desktop/folderopener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QVariantMap>

namespace velmo {

const QString DoneNotice::OPEN_FOLDER_ACTION = QStringLiteral("open-folder");

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString DEFAULT_ACTION = QStringLiteral("default");
constexpr int CALL_TIMEOUT_MS = 5000;

} // namespace

DoneNotice::DoneNotice(QString icon, std::function<void()> raiseWindow, QObject* parent)
    : QObject(parent), m_icon(std::move(icon)), m_raiseWindow(std::move(raiseWindow))
{
}

void DoneNotice::listen()
{
    if (m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Naming the service makes the bus deliver only what its owner sends.
    m_listening =
        bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString))) &&
        bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DoneNotice::show(const BatchOutcome& outcome)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    listen();
    withdraw();

    const NoticeText text = noticeText(outcome);
    const QFileInfo folder(outcome.lastFinalDir);
    const bool canOpen = !outcome.lastFinalDir.isEmpty() && folder.isAbsolute() && folder.isDir();
    QStringList actions{DEFAULT_ACTION, QStringLiteral("Show Velmo")};
    if (canOpen)
        actions << OPEN_FOLDER_ACTION << QStringLiteral("Open folder");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), APP_ID},
                            {QStringLiteral("category"), QStringLiteral("transfer.complete")}};

    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
    call << QStringLiteral("Velmo") << uint(0) << m_icon << text.summary << text.body << actions << hints << int(-1);
    const QString openable = canOpen ? folder.absoluteFilePath() : QString();
    const std::uint64_t generation = ++m_generation;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, openable](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return; // no notification service: nothing to show
                const std::uint32_t id = reply.arguments().first().toUInt();
                if (generation != m_generation) {
                    // Withdrawn before the service answered.
                    QDBusMessage close =
                        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("CloseNotification"));
                    close << id;
                    QDBusConnection::sessionBus().asyncCall(close, CALL_TIMEOUT_MS);
                    return;
                }
                m_id = id;
                m_open = true;
                m_folder = openable;
                Q_EMIT shown(id);
            });
}

void DoneNotice::withdraw()
{
    ++m_generation;
    if (m_id && m_open) {
        QDBusMessage close =
            QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("CloseNotification"));
        close << *m_id;
        QDBusConnection::sessionBus().asyncCall(close, CALL_TIMEOUT_MS);
    }
    m_id.reset();
    m_open = false;
    m_folder.clear();
}

void DoneNotice::onActionInvoked(uint id, const QString& action)
{
    if (!m_id || id != *m_id)
        return; // another application's notice, or one of ours that is gone
    if (action == DEFAULT_ACTION) {
        if (m_raiseWindow)
            m_raiseWindow();
    } else if (action == OPEN_FOLDER_ACTION && !m_folder.isEmpty()) {
        openFolderInFileManager(m_folder);
    }
}

void DoneNotice::onClosed(uint id, uint /*reason*/)
{
    // The id stays: a service may report the close before the action that caused it.
    if (m_id && id == *m_id)
        m_open = false;
}

} // namespace velmo
