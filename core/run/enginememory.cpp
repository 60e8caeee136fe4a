#include "core/run/enginememory.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo {

namespace {

// Freed blocks up to this much at the top of the heap stay with the process:
// more than the largest tensors the engine frees and allocates again.
constexpr int keptTopBytes = 1 << 30;

bool tunedByUser()
{
    return qEnvironmentVariableIsSet("GLIBC_TUNABLES");
}

} // namespace

QStringList engineMemoryEnvironment()
{
#if defined(__GLIBC__)
    if (tunedByUser())
        return {};
    return {QStringLiteral("GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=%1").arg(keptTopBytes)};
#else
    return {};
#endif
}

void keepEngineMemory()
{
#if defined(__GLIBC__)
    if (tunedByUser())
        return;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, keptTopBytes);
#endif
}

void releaseEngineMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace velmo
