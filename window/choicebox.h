#pragma once

#include <QComboBox>

namespace velmo {

// A drop-down choice in the window's look (choiceStyle): the entry's dark box,
// with a small light triangle where the list opens, drawn here, since a style
// sheet that colours the box leaves the platform's arrow out.
class ChoiceBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmo
