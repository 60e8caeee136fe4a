#pragma once

class QPushButton;

namespace velmo {

// Stem and quality buttons show a selected or an unselected look. Over an
// unselected button the pointer turns the border ACCENT: entering sets it,
// leaving takes it back. Applying a look resets the border at once, wherever
// the pointer is, so a button deselected under the pointer shows the plain
// border until the pointer enters it again.
void makeToggleButton(QPushButton* button);
void applyToggleLook(QPushButton* button, bool selected);

} // namespace velmo
