#include "native/nativeengine.h"

#include "core/common/failure.h"
#include "core/run/enginememory.h"
#include "core/run/fallbackengine.h"
#include "native/nativejob.h"

#include <utility>
#include <vector>

namespace velmo {

NativeEngine::NativeEngine(Setup setup)
    : m_setup(std::move(setup)), m_preparation(m_setup.preparation), m_releaser([this] { releaseWhenIdle(); })
{
}

NativeEngine::~NativeEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_releaseWake.notify_all();
    m_releaser.join();
}

void NativeEngine::releaseWhenIdle()
{
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        if (!m_separator || m_batchRunning || !m_releaseAt) {
            m_releaseWake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *m_releaseAt) {
            m_releaseWake.wait_until(lock, *m_releaseAt);
            continue;
        }
        m_releaseAt.reset();
        std::unique_ptr<NativeSeparator> idle = std::move(m_separator);
        lock.unlock();
        idle.reset();
        // The networks' blocks stay with the process until the heap is trimmed.
        releaseEngineMemory();
        lock.lock();
    }
}

bool NativeEngine::holdsCompiledNetworks() const
{
    std::lock_guard lock(m_mutex);
    return m_separator != nullptr;
}

namespace {

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledByUser();
}

} // namespace

void NativeEngine::beginBatch()
{
    std::lock_guard lock(m_mutex);
    m_batchRunning = true;
    m_releaseAt.reset();
}

void NativeEngine::endBatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_batchRunning = false;
        m_releaseAt = std::chrono::steady_clock::now() + m_setup.keepCompiledFor;
    }
    m_releaseWake.notify_all();
}

void NativeEngine::makeSeparator(const std::stop_token& stop, const EngineReports& reports)
{
    const QStringList files = m_preparation.prepare(
        [&](int modelIdx, int modelCount) {
            if (reports.preparation)
                reports.preparation(modelIdx, modelCount);
        },
        stop);
    throwIfStopped(stop);
    // A stop while compiling says so at once: the compile goes on to its end.
    const std::stop_callback sayStillStopping(stop, [&reports] {
        if (reports.stillStopping)
            reports.stillStopping();
    });

    // Compiling cannot be interrupted (about 3 s a network without OpenVINO's cache,
    // well under one with it).
    // bf16 only where the processor computes in it natively; asked here, as the
    // networks are compiled, so that making the engine loads no OpenVINO plugin.
    const OpenVinoNetwork::Precision precision =
        m_setup.precision == OpenVinoNetwork::Precision::Bf16 && OpenVinoNetwork::cpuSupportsBf16()
            ? OpenVinoNetwork::Precision::Bf16
            : OpenVinoNetwork::Precision::F32;
    // Only the network the separator starts with is compiled now; the others compile
    // when their turn comes (from OpenVINO's cache, once it holds them). One that
    // would not is told by NetworkUnavailable, and the batch goes to the Python engine.
    std::vector<std::unique_ptr<SegmentNetwork>> networks = OpenVinoNetwork::bag(
        files, OpenVinoNetwork::Options{m_setup.threads, precision, m_preparation.compiledCacheDir(), m_setup.streams});
    throwIfStopped(stop);
    auto separator = std::make_unique<NativeSeparator>(std::move(networks), m_setup.separator);
    std::lock_guard lock(m_mutex);
    m_separator = std::move(separator);
}

void NativeEngine::separate(const EngineJob& job, const EngineReports& reports)
{
    throwIfStopped(job.stop);
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        // Whatever called it, a separation keeps the networks until endBatch.
        m_batchRunning = true;
        ready = m_separator != nullptr;
    }
    if (!ready) {
        try {
            makeSeparator(job.stop, reports);
        } catch (const Failure& failure) {
            throw EngineUnavailable(failure);
        }
    }
    throwIfStopped(job.stop);
    try {
        m_separator->separate(nativeJob(job), reports.progress, job.stop);
    } catch (const NetworkUnavailable& failure) {
        // The separator left nothing of the file behind; it is not used again.
        std::unique_ptr<NativeSeparator> unusable;
        {
            std::lock_guard lock(m_mutex);
            unusable = std::move(m_separator);
        }
        throw EngineUnavailable(failure);
    }
}

} // namespace velmo
