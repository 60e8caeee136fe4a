#pragma once

#include <QPointer>
#include <QWidget>

namespace velmo {

// The keyboard focus, drawn as a ring in ACCENT just outside the control that
// has it. The window is dark and its controls come in several fills, so one
// light ring around the control, rather than a change of the control's own
// look, shows the focus the same way everywhere. The ring lets the pointer
// through and shows only while the window has the focus.
class FocusRing final : public QWidget {
public:
    // Follows the focus among the descendants of `window`.
    static FocusRing* install(QWidget* window);

    // The control the ring is drawn around, or null while it is hidden.
    QWidget* target() const { return isVisible() ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusRing(QWidget* window);
    void follow(QWidget* focused);
    void place();

    QPointer<QWidget> m_target;
};

} // namespace velmo
