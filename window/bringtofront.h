#pragma once

class QWidget;

namespace velmo {

// Shows `window` in front: restored if minimised, raised and active.
void bringToFront(QWidget& window);

} // namespace velmo
