#include "window/togglelook.h"

#include "window/styles.h"

#include <QEvent>
#include <QPushButton>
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
        if (event->type() == QEvent::Enter && !button->property("selected").toBool())
            setHot(button, true);
        else if (event->type() == QEvent::Leave && !button->property("selected").toBool())
            setHot(button, false);
        return false;
    }
};

} // namespace

void makeToggleButton(QPushButton* button)
{
    // Checkable so that assistive technology reads the selection as a state.
    button->setCheckable(true);
    button->setProperty("selected", false);
    button->setProperty("hot", false);
    button->setStyleSheet(toggleButtonStyle());
    button->installEventFilter(new HoverBorder(button));
}

void applyToggleLook(QPushButton* button, bool selected)
{
    button->setChecked(selected);
    button->setProperty("selected", selected);
    button->setProperty("hot", false);
    repolish(button);
}

} // namespace velmo
