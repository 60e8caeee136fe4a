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
    // physical cores, and on virtual machines it can count too few: on a 2-vCPU
    // machine it chose 1. idealThreadCount() counts the logical CPUs this
    // process may run on (a restricted affinity is respected). The figures
    // behind the choice are those of bench/engine_threads_speedup.
    return std::max(1, QThread::idealThreadCount());
}

QStringList engineThreadEnvironment()
{
    const std::optional<int> threads = engineThreads();
    if (!threads)
        return {};
    // torch and its OpenMP runtime take the thread count from OMP_NUM_THREADS
    // when they load, and OpenBLAS, which does the engine's matrix products,
    // does the same.
    QStringList entries{QStringLiteral("OMP_NUM_THREADS=%1").arg(*threads)};
    // By default OpenMP's threads spin for a while between two parallel
    // operations, waiting for the next one. When other programs want the CPUs
    // too (a build, another batch), the spinning threads take CPU time from the
    // one that has work: on a 2-CPU machine with other work on it, 2 threads were
    // then 1.5x (full-size models) to 3x (small ones) slower than 1. Passive
    // threads sleep instead: on the same machine 2 of them were 1.39x faster than
    // 1 (default policy 1.05x, always spinning 0.90x). The user's setting stays.
    if (*threads > 1 && !qEnvironmentVariableIsSet("OMP_WAIT_POLICY"))
        entries << QStringLiteral("OMP_WAIT_POLICY=PASSIVE");
    return entries;
}

} // namespace velmo
