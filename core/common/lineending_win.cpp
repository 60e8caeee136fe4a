// Text line endings on Windows; the build picks this file there and
// lineending_other.cpp everywhere else.
#include "core/common/lineending.h"

namespace velmo {

QString textLineEnding()
{
    return QStringLiteral("\r\n");
}

} // namespace velmo
