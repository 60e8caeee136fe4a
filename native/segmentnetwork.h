#pragma once
#include <cstddef>
namespace velmo {
// What a network computes in: f32 as torch does, or bfloat16 where the processor has
// it natively (about twice as fast, each stem some 45-55 dB from f32).
enum class NetworkPrecision { F32, Bf16 };

// One sub-model's network over one segment, between HTDemucs's STFT and its inverse.
// Inputs: `mix` [2][L] (the segment's waveform, L = samples()), `mag` [4][2048][T] (the
// complex-as-channels spectrum of the segment, T = frames()). Outputs, de-normalised, of
// S = sources() sources: `spectrum` [S][4][2048][T] and `wave` [S][2][L], row-major
// float32. A specialist of a bag computes its own source alone (S = 1, the bag weighs its
// others with zero); a model that is a bag of its own computes all of its sources, in the
// model's order.
class SegmentNetwork {
public:
    virtual ~SegmentNetwork() = default;
    virtual std::size_t samples() const = 0; // 343980 for the htdemucs models
    virtual std::size_t frames() const = 0;  // 336
    virtual std::size_t sources() const { return 1; }
    // How many run()s may be in progress at once, each on a thread of its own with
    // buffers of its own: a network that computes several segments side by side on
    // a share of the processor each goes through more of them in the same time.
    virtual std::size_t concurrentRuns() const { return 1; }
    // Throws velmo::CancelledByUser when cancel() stopped it, velmo::Failure on error.
    virtual void run(const float* mix, const float* mag, float* spectrum, float* wave) = 0;
    // Any thread; stops the run()s in progress (and the next ones until reset()) at once.
    virtual void cancel() = 0;
    virtual void reset() = 0;
    // Gives back what the network holds between runs (a compiled network's weights and
    // buffers); the next run() takes it again first. For a caller that runs one of
    // several networks at a time, never while a run() is in progress.
    virtual void release() {}
};
} // namespace velmo
