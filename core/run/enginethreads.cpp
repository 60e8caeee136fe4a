#include "core/run/enginethreads.h"

#include <QThread>

#include <algorithm>

namespace velmo {

std::optional<int> engineThreads()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("VELMO_ENGINE_THREADS", &ok);
    if (ok && wanted == 0)
        return std::nullopt;
    if (ok && wanted > 0)
        return wanted;
    return defaultEngineThreads();
}

int defaultEngineThreads()
{
    // Left to itself, the engine's torch runs on as many threads as it counts
    // physical cores, and on virtual machines it often counts too few: on a
    // 2-vCPU machine it chose 1 and took 1.4x as long as with 2 threads, with the
    // same stems. Where logical CPUs and physical cores differed in what we could
    // measure, all logical CPUs were never slower; the figures are in bench/
    // (engine_threads_speedup). idealThreadCount() counts the CPUs this process
    // may run on, so a restricted affinity is respected.
    return std::max(1, QThread::idealThreadCount());
}

QStringList engineThreadEnvironment()
{
    const std::optional<int> threads = engineThreads();
    if (!threads)
        return {};
    // torch takes its intra-op thread count from OMP_NUM_THREADS when it starts,
    // and OpenBLAS, which does the engine's matrix products, does the same.
    return {QStringLiteral("OMP_NUM_THREADS=%1").arg(*threads)};
}

} // namespace velmo
