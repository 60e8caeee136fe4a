// The engine's allocator settings for glibc, Linux's C library; the build picks
// this file there and enginememory_other.cpp everywhere else.
#include "core/run/enginememory.h"

#include <QtGlobal>

#include <malloc.h>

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
    if (tunedByUser())
        return {};
    return {QStringLiteral("GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=%1").arg(keptTopBytes)};
}

void keepEngineMemory()
{
    if (tunedByUser())
        return;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, keptTopBytes);
}

void releaseEngineMemory()
{
    malloc_trim(0);
}

} // namespace velmo
