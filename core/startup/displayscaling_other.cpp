// nativeDisplayApi() where Windows' display interfaces do not exist (every system
// but Windows, which builds displayscaling_win.cpp instead): none of them.
#include "core/startup/displayscaling.h"

namespace velmo {

DisplayApi nativeDisplayApi()
{
    return {};
}

} // namespace velmo
