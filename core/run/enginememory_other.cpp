// The engine's allocator settings where the C library is not glibc (every system
// but Linux, which builds enginememory_linux.cpp instead): none, and the C
// library's allocator serves the engine as it would anything else.
#include "core/run/enginememory.h"

namespace velmo {

QStringList engineMemoryEnvironment()
{
    return {};
}

void keepEngineMemory() {}

void releaseEngineMemory() {}

} // namespace velmo
