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

int engineStreams()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("VELMO_ENGINE_STREAMS", &ok);
    return ok && wanted > 0 ? wanted : 0;
}

int defaultEngineThreads()
{
    // Left to itself, the engine's torch runs on as many threads as it counts
    // physical cores, and on virtual machines it can count too few: on a 2-vCPU
    // machine it chose 1. idealThreadCount() counts the logical CPUs this
    // process may run on (a restricted affinity is respected). On that machine
    // 2 threads separated 1.14x to 1.32x faster than 1, in both engine modes, and
    // were never slower (bench/engine_threads_speedup). The gain is smaller than
    // the CPU count suggests: the matrix products go to OpenBLAS, which uses
    // every CPU whatever torch's count, and a few operations (the transposed
    // convolutions) run on one thread anyway.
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
    // ones that have work: on a 2-CPU machine with one CPU busy elsewhere, a
    // model's pass over a chunk took 8.2 to 9.3 s with 2 spinning threads, 6.7 to
    // 8.9 s with 1 thread and 6.7 to 7.2 s with 2 passive ones, which sleep
    // instead. On an idle machine the policy made no measurable difference. The
    // user's setting stays.
    if (*threads > 1 && !qEnvironmentVariableIsSet("OMP_WAIT_POLICY"))
        entries << QStringLiteral("OMP_WAIT_POLICY=PASSIVE");
    return entries;
}

void putEnvironmentEntries(const QStringList& entries)
{
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toLocal8Bit().constData(), entry.mid(equals + 1).toLocal8Bit());
    }
}

} // namespace velmo
