#include "window/togglelook.h"

#include "window/styles.h"

#include <QEvent>
#include <QStyle>

namespace velmo {

namespace {

void repolish(QPushButton* button)
{
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

void setHot(QPushButton* button, bool hot)
{
    if (button->property("hot").toBool() == hot)
        return;
    button->setProperty("hot", hot);
    repolish(button);
}

bool isSelected(const QPushButton* button)
{
    return button->property("selected").toBool();
}

// Enter and leave act only on an unselected button, as the look of the
// moment decides; a selected button keeps its border.
class HoverBorder final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button)
            return false;
        if (event->type() == QEvent::Enter && !isSelected(button))
            setHot(button, true);
        else if (event->type() == QEvent::Leave && !isSelected(button))
            setHot(button, false);
        return false;
    }
};

} // namespace

ToggleButton::ToggleButton(QWidget* parent) : QPushButton(parent)
{
    setCheckable(true);
    setProperty("selected", false);
    setProperty("hot", false);
    setStyleSheet(toggleButtonStyle());
    installEventFilter(new HoverBorder(this));
    // Only applyToggleLook moves the state in step with the selection; any
    // other change is a request for what a click does. The click's answer
    // brings the state in line with the selection (a selected quality button,
    // say, stays checked); a click nobody answers leaves the state as it was.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked == isSelected(this))
            return;
        click();
        if (isChecked() != isSelected(this))
            setChecked(isSelected(this));
    });
}

void ToggleButton::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize ToggleButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    return m_preferredWidth > 0 ? QSize(m_preferredWidth, hint.height()) : hint;
}

void applyToggleLook(QPushButton* button, bool selected)
{
    // The look's state first: the checked state that follows is then no request.
    button->setProperty("selected", selected);
    button->setChecked(selected);
    button->setProperty("hot", false);
    repolish(button);
}

} // namespace velmo
