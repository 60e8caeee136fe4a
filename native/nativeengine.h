#pragma once

#include "core/run/engine.h"
#include "native/modelpreparation.h"
#include "native/nativeseparator.h"
#include "native/openvinonetwork.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velmo {

class Failure;

// The native engine: htdemucs_ft's networks on OpenVINO, the signal around them in
// NativeSeparator.
//
// On the first file of a batch it makes sure the networks are prepared (exported
// once per checkpoint content by ModelPreparation, reported as "Preparing model
// k/4"), then compiles the four networks and keeps them for the engine's life: later
// batches start at once. When preparing or compiling fails (a checkpoint missing
// from the model cache, one whose network cannot be exported, a broken file), the
// batch goes to the Python engine instead: made once by the factory it was given,
// kept, and asked again at the next batch's first file. Each such fallback is told to
// `fellBack` once, with the file it happened on.
//
// Threads: beginBatch, separate and endBatch on the batch worker, which must live
// until separate() returns (the export and ffmpeg are its children); cancel and
// endBeforeExit on any thread, returning at once.
class NativeEngine final : public Engine {
public:
    struct Setup {
        ModelPreparation::Setup preparation;
        // Intra-op threads of each network (0: OpenVINO's choice) and the precision asked for
        // (bf16 runs only where the processor computes in it natively, else f32).
        int threads = 0;
        OpenVinoNetwork::Precision precision = OpenVinoNetwork::Precision::F32;
        // ffmpeg, and the seam for the shift offsets.
        NativeSeparatorOptions separator;
        // The Python engine the run configuration would otherwise use.
        EngineFactory fallback;
        // The native engine could not run `filepath`; the Python engine takes the batch.
        std::function<void(const QString& filepath, const Failure& why)> fellBack;
    };

    explicit NativeEngine(Setup setup);
    ~NativeEngine() override;

    NativeEngine(const NativeEngine&) = delete;
    NativeEngine& operator=(const NativeEngine&) = delete;

    void beginBatch() override;
    void separate(const EngineJob& job, const EngineReports& reports) override;
    void endBatch() override;
    void cancel() override;
    // Like cancel; an export under way is killed rather than asked to end.
    void endBeforeExit() override;

    // Whether the current batch runs on the Python engine. Worker thread.
    bool fellBackThisBatch() const { return m_useFallback; }

private:
    // Prepares and compiles the networks, once. Throws CancelledByUser and Failure.
    void makeSeparator(const EngineReports& reports);
    void separateWithFallback(const EngineJob& job, const EngineReports& reports);
    void throwIfCancelled() const;

    Setup m_setup;
    ModelPreparation m_preparation;
    std::atomic<bool> m_cancelled{false};

    // Worker thread only.
    bool m_useFallback = false;
    bool m_fallbackBatchBegun = false;

    // Guards the two engines' pointers against cancel() from another thread, and what
    // a cancel during compiling says.
    mutable std::mutex m_mutex;
    std::unique_ptr<NativeSeparator> m_separator;
    std::unique_ptr<Engine> m_fallback;
    std::function<void()> m_stillStopping; // set while compiling, which cannot be stopped
};

} // namespace velmo
