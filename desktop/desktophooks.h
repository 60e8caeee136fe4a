#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// What the desktop side may ask of the window, given by app/ (the window and
// the desktop never know each other). Each runs on the UI thread; an empty one
// is skipped.
struct DesktopHooks {
    // Whether the window is the active one: a batch that ends under the user's
    // eyes needs no notice.
    std::function<bool()> isWindowActive;
    // Brings the window to the front (shown, not minimised, active).
    std::function<void()> raiseWindow;
    // Velmo's icon for notices: an absolute file path or an icon-theme name.
    QString icon;
};

} // namespace velmo
