#pragma once

#include <QList>
#include <QObject>

class QWidget;

namespace velmo {

// Runs an action when one of the given keys is pressed while the watched
// widget has the keyboard focus; the key goes no further.
class KeyAction final : public QObject {
    Q_OBJECT
public:
    static KeyAction* install(QWidget* widget, const QList<int>& keys);

Q_SIGNALS:
    void triggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyAction(QWidget* widget, const QList<int>& keys);
    QList<int> m_keys;
};

} // namespace velmo
