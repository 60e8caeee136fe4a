// leaveToolkitUnscaled() on Windows; the build picks this file there and
// toolkitscaling_other.cpp everywhere else.
#include "window/toolkitscaling.h"

#include <QByteArray>
#include <QtGlobal>

namespace velmo {

void leaveToolkitUnscaled()
{
    // A failed display query leaves the toolkit unscaled.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

} // namespace velmo
