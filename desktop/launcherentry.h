#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmo {

// The taskbar's view of a batch through com.canonical.Unity.LauncherEntry, which
// KDE Plasma, Dash to Dock, Plank and other docks read: an Update signal carries
// the overall fraction and the number of files left for the entry
// application://app.velmo.Velmo.desktop, and Query answers a dock that starts
// while a batch runs. Lives in the UI thread; with no session bus it does nothing.
class LauncherEntry final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")
public:
    static const QString OBJECT_PATH;

    explicit LauncherEntry(QObject* parent = nullptr);
    ~LauncherEntry() override;

    // Shows the fraction (0 to 1) and the count of files left.
    void show(double fraction, int filesLeft);
    // Takes progress and count off the entry.
    void clear();

    static QString appUri();

public Q_SLOTS:
    // The entry's current properties, for a dock that asks (D-Bus: Query() -> (s a{sv})).
    QString Query(QVariantMap& properties) const;

private:
    void send();

    QVariantMap m_properties;
    bool m_exported = false;
};

} // namespace velmo
