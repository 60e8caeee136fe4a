#include "window/keyaction.h"

#include <QKeyEvent>
#include <QWidget>

namespace velmo {

KeyAction::KeyAction(QWidget* widget, const QList<int>& keys) : QObject(widget), m_keys(keys) {}

KeyAction* KeyAction::install(QWidget* widget, const QList<int>& keys)
{
    auto* action = new KeyAction(widget, keys);
    widget->installEventFilter(action);
    return action;
}

bool KeyAction::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (m_keys.contains(key->key())) {
            // Claim the key ahead of any shortcut; act once, on the press.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                Q_EMIT triggered();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmo
