// leaveToolkitUnscaled() on every system but Windows (which builds
// toolkitscaling_win.cpp instead): the toolkit keeps the scaling the desktop asks for.
#include "window/toolkitscaling.h"

namespace velmo {

void leaveToolkitUnscaled() {}

} // namespace velmo
