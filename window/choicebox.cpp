#include "window/choicebox.h"

#include "window/palette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace velmo {

void ChoiceBox::paintEvent(QPaintEvent* event)
{
    if (const QVariant shown = currentData(ShownTextRole); shown.isValid()) {
        // What QComboBox draws, with the short form as its text.
        QStylePainter box(this);
        box.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = shown.toString();
        box.drawComplexControl(QStyle::CC_ComboBox, option);
        box.drawControl(QStyle::CE_ComboBoxLabel, option);
    } else {
        QComboBox::paintEvent(event);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(TEXT_DIM));
    // 8 wide and 4 high, centred in the drop-down's 14 pixels at the right.
    const QPointF centre(width() - 1 - 7.5, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-4, -2));
    arrow.lineTo(centre + QPointF(4, -2));
    arrow.lineTo(centre + QPointF(0, 2));
    arrow.closeSubpath();
    painter.drawPath(arrow);
}

ChoiceBox* makeChoice(QWidget* parent, const QString& objectName, const QString& name, const QString& styleSheet)
{
    auto* choice = new ChoiceBox(parent);
    choice->setObjectName(objectName);
    choice->setAccessibleName(name);
    choice->setFocusPolicy(Qt::TabFocus);
    choice->setStyleSheet(styleSheet);
    auto* label = new QLabel(name, parent);
    label->setObjectName(objectName + QStringLiteral("_label"));
    label->setBuddy(choice);
    label->hide();
    return choice;
}

} // namespace velmo
