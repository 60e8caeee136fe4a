#pragma once

#include <QByteArray>

namespace velmo::test {

// Asks the window to close as a window manager does: a WM_DELETE_WINDOW message
// from another client of the X display. Answers whether it was sent.
bool sendWindowClose(const QByteArray& display, unsigned long window);

} // namespace velmo::test
