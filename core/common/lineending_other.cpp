// Text line endings on every system but Windows (which builds lineending_win.cpp
// instead): a line feed alone.
#include "core/common/lineending.h"

namespace velmo {

QString textLineEnding()
{
    return QStringLiteral("\n");
}

} // namespace velmo
