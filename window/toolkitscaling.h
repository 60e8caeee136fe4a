#pragma once

namespace velmo {

// Before the application object exists, where the screen's DPI could not be read:
// on Windows the toolkit is told not to scale at all (toolkitscaling_win.cpp);
// every other system leaves it to its own scaling (toolkitscaling_other.cpp).
void leaveToolkitUnscaled();

} // namespace velmo
