#pragma once

#include "core/run/engine.h"
#include "native/modelpreparation.h"
#include "native/nativeseparator.h"
#include "native/openvinonetwork.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace velmo {

class Failure;

// The native engine: htdemucs_ft's networks on OpenVINO, the signal around them in
// NativeSeparator.
//
// On the first file of a batch it makes sure the networks are prepared (exported
// once per checkpoint content by ModelPreparation, reported as "Preparing model
// k/4"), then compiles the network the separator starts with: the separator holds
// one at a time and compiles the others as their turn comes (from OpenVINO's cache,
// under half a second a network, once it holds them). The separator with the network in hand
// (about 0.9 GB at full size) is kept only for a while after a batch
// (`keepCompiledFor`): a batch started meanwhile begins at once, and after that
// Velmo gives the memory back. When preparing or compiling fails (a checkpoint missing
// from the model cache, one whose network cannot be exported, a broken file),
// separate() throws EngineUnavailable having left nothing of the file: app/ puts a
// FallbackEngine around it, which hands the batch to the Python engine.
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

private:
    // Prepares and compiles the networks, once. Throws CancelledByUser and Failure.
    void makeSeparator(const std::stop_token& stop, const EngineReports& reports);

    // The releaser thread: drops the compiled networks once no batch has run for
    // keepCompiledFor.
    void releaseWhenIdle();

    Setup m_setup;
    ModelPreparation m_preparation;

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
