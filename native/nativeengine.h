#pragma once

#include "core/run/engine.h"
#include "native/bf16verdicts.h"
#include "native/modelpreparation.h"
#include "native/nativeseparator.h"
#include "native/networksource.h"
#include "native/openvinonetwork.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace velmo {

class Failure;

// The native engine: a model's networks on OpenVINO, the signal around them in
// NativeSeparator. Each job names its model; the separator in hand is the last job's
// model's, and a job of another model replaces it.
//
// On the first file of a batch it makes sure the networks are prepared (exported
// once per checkpoint content by ModelPreparation, reported as "Preparing model
// k/N"), then compiles the network the separator starts with: the separator holds
// one at a time and compiles the others as their turn comes (from OpenVINO's cache,
// under half a second a network, once it holds them). The separator with the network in hand
// (about 0.9 GB at full size) is kept only for a while after a batch
// (`keepCompiledFor`): a batch started meanwhile begins at once, and after that
// Velmo gives the memory back. When preparing or compiling fails (a checkpoint missing
// from the model cache, one whose network cannot be exported, a broken file),
// separate() throws EngineUnavailable having left nothing of the file: app/ puts a
// FallbackEngine around it, which hands the batch to the Python engine.
//
// bf16, when asked for on a processor that has it, proves itself on each network
// first (Bf16Probe: one segment in both precisions), once per network, OpenVINO and
// processor (Bf16Verdicts, beside the compiled networks); a network that fails the probe
// computes in f32, and the note says why. Every segment's outputs are checked: a value
// that is not a number ends trust in bf16 on this machine (every network's verdict is
// refused), the file starts again from its beginning in f32 and the rest of the batch
// stays in f32; in f32 the file fails (InvalidSamples) and leaves nothing.
//
// The job's stop ends the export, makes a compile that cannot be interrupted say
// that it is still stopping, and reaches the separator through the same token
// (NativeSeparator::separate interrupts its networks and decoder). At exit the export
// dies with the worker's thread, so endBeforeExit adds nothing to the stop.
//
// Threads: beginBatch, separate and endBatch on the batch worker, which must live
// until separate() returns (the export and ffmpeg are its children); the stop's
// callbacks on the thread that requests it, returning at once.
class NativeEngine final : public Engine {
public:
    struct Setup {
        ModelPreparation::Setup preparation;
        // Intra-op threads of each network (0: OpenVINO's choice) and the precision asked for
        // (bf16 runs only where the processor computes in it natively, else f32).
        int threads = 0;
        // Segments computed side by side (0: OpenVinoNetwork::defaultStreams()).
        int streams = 0;
        OpenVinoNetwork::Precision precision = OpenVinoNetwork::Precision::F32;
        // ffmpeg, and the seam for the shift offsets.
        NativeSeparatorOptions separator;
        // How long the compiled networks outlive a batch.
        std::chrono::milliseconds keepCompiledFor = std::chrono::minutes(2);
        // Where the networks come from; null: OpenVINO's, with the threads and streams above.
        std::shared_ptr<NetworkSource> networks;
        // Where the bf16 verdicts are kept; empty: beside OpenVINO's compiled networks.
        QString verdictDir;
        // Hears what the error log keeps of the engine's own decisions (bf16 refused
        // for a network, a file started again in f32), with the file in hand. The worker.
        std::function<void(const QString& filepath, const QString& text)> note;
    };

    explicit NativeEngine(Setup setup);
    ~NativeEngine() override;

    NativeEngine(const NativeEngine&) = delete;
    NativeEngine& operator=(const NativeEngine&) = delete;

    void beginBatch() override;
    void separate(const EngineJob& job, const EngineReports& reports) override;
    void endBatch() override;

    // Whether the compiled networks are in memory. Any thread.
    bool holdsCompiledNetworks() const;
    // Each network's precision in the separator in hand (empty before the first file).
    // The worker, between files.
    const std::vector<NetworkPrecision>& precisions() const { return m_precisions; }

private:
    // Prepares and compiles the networks, once. Throws CancelledByUser and Failure.
    void makeSeparator(const EngineJob& job, const EngineReports& reports);
    // The precision of each network: bf16 where it was asked for, the processor has it,
    // it has not been given up this engine's life, and the network passed its probe.
    std::vector<NetworkPrecision> choosePrecisions(const QStringList& files, const EngineJob& job,
                                                   const EngineReports& reports);
    // A network gave values that are not numbers in bf16: bf16 is given up on this
    // machine and the separator goes, so that the next compiles in f32.
    void giveUpBf16(const EngineJob& job, const Failure& why);
    Bf16Verdicts verdicts() const;
    void note(const QString& filepath, const QString& text) const;

    // The releaser thread: drops the compiled networks once no batch has run for
    // keepCompiledFor.
    void releaseWhenIdle();

    // The preparation of the model `job` asks for, made at its first use (it keeps the
    // checkpoints' keys, which take a while to compute at full size).
    ModelPreparation& preparationFor(const ModelDescription& model);

    Setup m_setup;
    ModelPreparation m_preparation; // the default model's: where the compiled networks live
    std::map<QString, std::unique_ptr<ModelPreparation>> m_preparations;
    // The worker's own: the separator's networks and their precisions, and whether bf16
    // was given up.
    QStringList m_files;
    std::vector<NetworkPrecision> m_precisions;
    bool m_bf16GivenUp = false;

    // Guards the separator's pointer against the stop's callback on another thread
    // and against the releaser.
    mutable std::mutex m_mutex;
    std::unique_ptr<NativeSeparator> m_separator;
    // The releaser's state, under the same lock: the separator is taken only between
    // batches, so the worker uses it without the lock while a batch runs.
    bool m_batchRunning = false;
    bool m_ending = false;
    std::optional<std::chrono::steady_clock::time_point> m_releaseAt; // set by endBatch
    std::condition_variable m_releaseWake;
    std::thread m_releaser;
};

} // namespace velmo
