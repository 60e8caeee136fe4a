#pragma once

#include <QPushButton>

namespace velmo {

// A stem or quality button. It is checkable so that assistive technology reads
// the selection as a state, but that state is the app's selection and nothing
// else: a click leaves it alone (the app answers the click through
// applyToggleLook), and a change made around the click, as assistive
// technology's "Toggle" action does by flipping the state directly, is turned
// into a click and then undone unless the app's answer agrees. Mouse, keyboard
// and accessibility thus reach the app through the one `clicked` signal.
//
// Looks: a selected or an unselected one. Over an unselected button the
// pointer turns the border ACCENT: entering sets it, leaving takes it back.
// Applying a look resets the border at once, wherever the pointer is, so a
// button deselected under the pointer shows the plain border until the pointer
// enters it again.
class ToggleButton final : public QPushButton {
public:
    explicit ToggleButton(QWidget* parent);

    // The width the button asks of its row, which gives it less, down to its
    // minimum width, where its siblings would not fit otherwise; 0 leaves it to
    // the text.
    void setPreferredWidth(int width);
    QSize sizeHint() const override;

protected:
    void nextCheckState() override {}

private:
    int m_preferredWidth = 0;
};

// Shows the selection's state: look and checked state together.
void applyToggleLook(QPushButton* button, bool selected);

} // namespace velmo
