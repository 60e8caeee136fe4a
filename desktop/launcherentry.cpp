/*
 * Keeps one map of four properties and publishes it on the session bus. show() and clear() rewrite
 * all four values and then call send(), which broadcasts the whole map as an Update signal.
 * Query() returns the same map, so a late asker gets what the last update set.
 */
#include "desktop/launcherentry.h"

#include "desktop/desktopids.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>

namespace velmo {

const QString LauncherEntry::OBJECT_PATH = QStringLiteral("/app/velmo/Velmo/LauncherEntry");

namespace {

const QString PROGRESS = QStringLiteral("progress");
const QString PROGRESS_VISIBLE = QStringLiteral("progress-visible");
const QString COUNT = QStringLiteral("count");
const QString COUNT_VISIBLE = QStringLiteral("count-visible");

} // namespace

LauncherEntry::LauncherEntry(QObject* parent)
    : QObject(parent), m_properties{
                           {PROGRESS, 0.0}, {PROGRESS_VISIBLE, false}, {COUNT, qint64(0)}, {COUNT_VISIBLE, false}}
{
    // m_exported stays false with no bus or when the path cannot be registered; the destructor
    // then leaves the path alone.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        m_exported = bus.registerObject(OBJECT_PATH, this, QDBusConnection::ExportAllSlots);
}

LauncherEntry::~LauncherEntry()
{
    if (m_exported)
        QDBusConnection::sessionBus().unregisterObject(OBJECT_PATH);
}

QString LauncherEntry::appUri()
{
    return QStringLiteral("application://") + APP_ID + QStringLiteral(".desktop");
}

void LauncherEntry::show(double fraction, int filesLeft)
{
    // Out-of-range input is cut to the limits: 1.2 shows as 1.0, and -3 files left as 0.
    m_properties[PROGRESS] = std::clamp(fraction, 0.0, 1.0);
    m_properties[PROGRESS_VISIBLE] = true;
    // "count" is a 64-bit integer on the bus ("x").
    m_properties[COUNT] = qint64(std::max(filesLeft, 0));
    m_properties[COUNT_VISIBLE] = true;
    send();
}

void LauncherEntry::clear()
{
    m_properties[PROGRESS] = 0.0;
    m_properties[PROGRESS_VISIBLE] = false;
    m_properties[COUNT] = qint64(0);
    m_properties[COUNT_VISIBLE] = false;
    send();
}

// Qt sends the return value as the first output and the non-const reference as the second, which
// makes the (s a{sv}) reply.
QString LauncherEntry::Query(QVariantMap& properties) const
{
    properties = m_properties;
    return appUri();
}

void LauncherEntry::send()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(OBJECT_PATH, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << appUri() << m_properties;
    bus.send(update);
}

} // namespace velmo
