#include "native/nativeengine.h"

#include "core/common/failure.h"
#include "core/common/finitesamples.h"
#include "core/run/enginememory.h"
#include "core/run/fallbackengine.h"
#include "native/bf16probe.h"
#include "native/nativejob.h"
#include "native/openvinonetworksource.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmo {

NativeEngine::NativeEngine(Setup setup)
    : m_setup(std::move(setup)), m_preparation(m_setup.preparation), m_releaser([this] { releaseWhenIdle(); })
{
    if (!m_setup.networks)
        m_setup.networks = std::make_shared<OpenVinoNetworkSource>(OpenVinoNetwork::Options{
            m_setup.threads, NetworkPrecision::F32, m_preparation.compiledCacheDir(), m_setup.streams});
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

ModelPreparation& NativeEngine::preparationFor(const ModelDescription& model)
{
    std::unique_ptr<ModelPreparation>& preparation = m_preparations[model.name];
    if (!preparation) {
        ModelPreparation::Setup setup = m_setup.preparation;
        setup.model = model;
        preparation = std::make_unique<ModelPreparation>(std::move(setup));
    }
    return *preparation;
}

Bf16Verdicts NativeEngine::verdicts() const
{
    const QString dir = m_setup.verdictDir.isEmpty() ? m_preparation.compiledCacheDir() : m_setup.verdictDir;
    return {dir, m_setup.networks->machineKey()};
}

void NativeEngine::note(const QString& filepath, const QString& text) const
{
    if (m_setup.note)
        m_setup.note(filepath, text);
}

std::vector<NetworkPrecision> NativeEngine::choosePrecisions(const QStringList& files, const EngineJob& job,
                                                             const EngineReports& reports)
{
    std::vector<NetworkPrecision> precisions(static_cast<std::size_t>(files.size()), NetworkPrecision::F32);
    // bf16 only where the processor computes in it natively; asked here, as the
    // networks are compiled, so that making the engine loads no OpenVINO plugin.
    if (m_setup.precision != NetworkPrecision::Bf16 || m_bf16GivenUp || !m_setup.networks->hasBf16())
        return precisions;
    const Bf16Verdicts kept = verdicts();
    QString refusals;
    for (qsizetype k = 0; k < files.size(); ++k) {
        std::optional<Bf16Verdict> verdict = kept.find(files.at(k));
        if (!verdict) {
            if (reports.preparation)
                reports.preparation(static_cast<int>(k) + 1, static_cast<int>(files.size()));
            verdict = Bf16Probe::probe(*m_setup.networks, files.at(k), job.stop);
            kept.record(files.at(k), *verdict);
            if (!verdict->trusted)
                refusals += QStringLiteral("  %1: %2\n").arg(QFileInfo(files.at(k)).fileName(), verdict->reason);
        }
        if (verdict->trusted)
            precisions[static_cast<std::size_t>(k)] = NetworkPrecision::Bf16;
    }
    // Said once, as the verdicts are made: later batches read them.
    if (!refusals.isEmpty())
        note(job.filepath,
             QStringLiteral("bf16 did not prove itself on this processor; these networks compute in f32:\n") +
                 refusals);
    return precisions;
}

void NativeEngine::makeSeparator(const EngineJob& job, const EngineReports& reports)
{
    const std::stop_token& stop = job.stop;
    const QStringList files = preparationFor(job.model).prepare(
        [&](int modelIdx, int modelCount) {
            if (reports.preparation)
                reports.preparation(modelIdx, modelCount);
        },
        stop);
    throwIfStopped(stop);
    std::vector<NetworkPrecision> precisions = choosePrecisions(files, job, reports);
    throwIfStopped(stop);
    // A stop while compiling says so at once: the compile goes on to its end.
    const std::stop_callback sayStillStopping(stop, [&reports] {
        if (reports.stillStopping)
            reports.stillStopping();
    });

    // Compiling cannot be interrupted (about 3 s a network without OpenVINO's cache,
    // well under one with it). Only the network the file starts with (the last of those
    // its stems need) is compiled now; the others compile when their turn comes (from
    // OpenVINO's cache, once it holds them). One that would not is told by
    // NetworkUnavailable, and the batch goes to the Python engine.
    const NativeJob first = nativeJob(job);
    const QList<int> needed = job.model.subModelsFor(first.onlyStems.isEmpty() ? job.model.sources : first.onlyStems);
    const int compiledNow = needed.isEmpty() ? -1 : needed.last();
    std::vector<std::unique_ptr<SegmentNetwork>> networks = m_setup.networks->make(files, precisions, compiledNow);
    throwIfStopped(stop);
    auto separator = std::make_unique<NativeSeparator>(std::move(networks), m_setup.separator, job.model, compiledNow);
    m_files = files;
    m_precisions = std::move(precisions);
    std::lock_guard lock(m_mutex);
    m_separator = std::move(separator);
}

void NativeEngine::giveUpBf16(const EngineJob& job, const Failure& why)
{
    m_bf16GivenUp = true;
    const Bf16Verdicts kept = verdicts();
    const Bf16Verdict refused{false, QStringLiteral("bf16 gave values that are not numbers while separating")};
    for (const QString& file : m_files)
        kept.record(file, refused);
    note(job.filepath, QStringLiteral("A network gave values that are not numbers in bf16: the file starts again in "
                                      "f32, and bf16 is no longer used on this processor.\n%1: %2\n")
                           .arg(why.kind(), why.message()));
    std::unique_ptr<NativeSeparator> unusable;
    {
        std::lock_guard lock(m_mutex);
        unusable = std::move(m_separator);
    }
}

void NativeEngine::separate(const EngineJob& job, const EngineReports& reports)
{
    throwIfStopped(job.stop);
    bool ready = false;
    std::unique_ptr<NativeSeparator> otherModel;
    {
        std::lock_guard lock(m_mutex);
        // Whatever called it, a separation keeps the networks until endBatch.
        m_batchRunning = true;
        // One model's networks in memory at a time.
        if (m_separator && !(m_separator->model() == job.model))
            otherModel = std::move(m_separator);
        ready = m_separator != nullptr;
    }
    otherModel.reset();
    const auto makeOrUnavailable = [&] {
        try {
            makeSeparator(job, reports);
        } catch (const ModelFileRefused&) {
            // The Python engine would load the same file: the file fails, and says why.
            throw;
        } catch (const Failure& failure) {
            throw EngineUnavailable(failure);
        }
    };
    if (!ready)
        makeOrUnavailable();
    throwIfStopped(job.stop);
    const auto usesBf16 = [this] {
        return std::find(m_precisions.begin(), m_precisions.end(), NetworkPrecision::Bf16) != m_precisions.end();
    };
    try {
        try {
            m_separator->separate(nativeJob(job), reports.progress, job.stop);
        } catch (const InvalidSamples& failure) {
            // In f32 the file fails; in bf16 it starts again in f32, which is what the
            // user would have had without bf16. The separator left nothing of the file.
            if (!usesBf16())
                throw;
            giveUpBf16(job, failure);
            makeOrUnavailable();
            throwIfStopped(job.stop);
            m_separator->separate(nativeJob(job), reports.progress, job.stop);
        }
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
