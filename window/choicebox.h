#pragma once

#include <QComboBox>
#include <QString>

namespace velmo {

// A drop-down choice in the window's look (choiceStyle, titleChoiceStyle): the
// text with a small light triangle where the list opens, drawn here, since a style
// sheet that colours the box leaves the platform's arrow out.
class ChoiceBox final : public QComboBox {
public:
    // An item's data in this role, when it has one, is what the closed box shows in
    // place of the item's text: a short form of a long one. The list and assistive
    // technology keep the item's text.
    static constexpr int ShownTextRole = Qt::UserRole + 1;

    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One of the window's choices: reached by Tab like the buttons (a click opens its
// list and leaves the keyboard where it was), in the look of `styleSheet`, each item
// the window's label with its settings value as data. A drop-down reads out its
// item to assistive technology and takes its name, `name`, from the label whose
// buddy it is; the items say to the eye what they are, so that label takes no room
// and is not drawn.
ChoiceBox* makeChoice(QWidget* parent, const QString& objectName, const QString& name, const QString& styleSheet);

} // namespace velmo
