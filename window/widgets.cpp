#include "window/widgets.h"

#include "window/keyaction.h"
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
    QPushButton* button = shapeButton(new QPushButton(parent), objectName, text, width, height);
    button->setStyleSheet(styleSheet);
    return button;
}

QPushButton* shapeButton(QPushButton* button, const QString& objectName, const QString& text, int width, int height)
{
    button->setObjectName(objectName);
    button->setText(text);
    // Named by its text; a button made without text (the update notice) is
    // named by whatever text it is given later.
    if (!text.isEmpty())
        button->setAccessibleName(text);
    // Reached by Tab and Shift+Tab, not taken by a click: a mouse user's
    // click leaves the keyboard where it was.
    button->setFocusPolicy(Qt::TabFocus);
    // Space presses a button by itself; Enter and Return do so only in a
    // dialog, and this window is none.
    QObject::connect(KeyAction::install(button, {Qt::Key_Return, Qt::Key_Enter}), &KeyAction::triggered, button,
                     &QAbstractButton::click);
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
