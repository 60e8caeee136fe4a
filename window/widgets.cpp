#include "window/widgets.h"

#include "window/styles.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace velmo {

QFrame* makePanel(QWidget* parent, const QString& objectName, const QString& fill, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("velmoPanel", true);
    frame->setStyleSheet(radius > 0 ? panelStyle(fill, radius) : fillStyle(fill));
    return frame;
}

QWidget* makeContainer(QWidget* parent, const QString& objectName)
{
    auto* container = new QWidget(parent);
    container->setObjectName(objectName);
    return container;
}

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, const QString& colour, int pixelSize,
                  bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(labelStyle(colour, pixelSize, bold));
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& text, int width, int height,
                        const QString& styleSheet)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Named by its text; a button made without text (the update notice) is
    // named by whatever text it is given later.
    if (!text.isEmpty())
        button->setAccessibleName(text);
    button->setStyleSheet(styleSheet);
    // Reached by Tab, not taken by a click: the dashed focus border then shows
    // only for keyboard use and never hides the look a click has just set.
    button->setFocusPolicy(Qt::TabFocus);
    if (width > 0)
        button->setFixedWidth(width);
    if (height > 0)
        button->setFixedHeight(height);
    return button;
}

QPushButton* makeLightButton(QWidget* parent, const QString& objectName, const QString& text, int width)
{
    return makeButton(parent, objectName, text, width, 22, lightButtonStyle());
}

} // namespace velmo
