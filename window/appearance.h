#pragma once

#include <optional>

class QApplication;

namespace velmo {

// Before the application object exists: with a factor, the toolkit scales the
// windows and their widgets by exactly that factor (the screen DPI over 96);
// without one, on Windows, it is left unscaled. Elsewhere nothing is changed.
void applyToolkitScaling(std::optional<double> dpiFactor);

// The toolkit's dark appearance: the Fusion style with a dark palette in the
// window's colours, dark blue for the toolkit's own highlights. Dialogs that
// the window opens follow it.
void applyDarkAppearance(QApplication& app);

} // namespace velmo
