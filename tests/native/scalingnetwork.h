#pragma once

#include "native/segmentnetwork.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

namespace velmo::test {

// What the networks of one bag hold, as compiled networks hold their weights: taken by
// a run(), given back by release().
struct NetworkLedger {
    std::mutex mutex;
    std::set<int> held;
    std::size_t mostHeld = 0;
};

// A stand-in for sub-model `model`'s network whose outputs are simple functions
// of its inputs, the same ones tests/native/demucs_reference.py puts into
// demucs: source k's spectrum is the input spectrum with channel (c + 2k) % 4 in
// place of channel c, times a(m, k) * (1 + f / 2048) * (1 + t / T); its waveform
// is the input with channel (c + k) % 2 in place of channel c, times
// b(m, k) * (1 + i / L). Like the bag's networks it computes only its own source,
// k = m.
//
// For the tests of a stopped file, a run can be made to wait for cancel() or to fail instead.
class ScalingNetwork : public SegmentNetwork {
public:
    explicit ScalingNetwork(int model, std::size_t samples = 343980);
    // The network of a model that is a bag of its own: all `sources` in one network,
    // source k computed as the specialist ScalingNetwork(k) computes its own.
    static std::unique_ptr<ScalingNetwork> ofEverySource(std::size_t sources, std::size_t samples = 343980);

    std::size_t samples() const override { return m_samples; }
    std::size_t frames() const override { return m_frames; }
    std::size_t sources() const override { return m_sources; }
    // Runs may overlap on as many threads (each run's arithmetic is its own).
    std::size_t concurrentRuns() const override { return m_concurrentRuns; }
    void setConcurrentRuns(std::size_t runs) { m_concurrentRuns = runs; }
    void run(const float* mix, const float* mag, float* spectrum, float* wave) override;
    void cancel() override;
    void reset() override;
    void release() override;

    // Records into `ledger` what this network holds, holding it from now when `held`.
    void keepLedger(NetworkLedger* ledger, bool held);

    static float specGain(int model, int source) { return 0.5F + 0.25F * source + 0.125F * model; }
    static float waveGain(int model, int source) { return 0.25F + 0.125F * source - 0.0625F * model; }

    // The run()s counted from 1 that wait for cancel(); 0: none.
    void stallAtRun(int run) { m_stallAt = run; }
    // The run() counted from 1 that throws Failure; 0: none.
    void failAtRun(int run) { m_failAt = run; }
    // The run() counted from 1 whose outputs hold a NaN and an infinity; 0: none.
    void corruptRun(int run) { m_corruptAt = run; }
    // Every output off by `relative` of its value, as a lower precision would compute it.
    void perturb(float relative) { m_perturbation = relative; }
    // Blocks until a run() waits for cancel().
    void waitUntilStalled();
    int runs() const { return m_runs.load(); }

private:
    int m_model;
    std::size_t m_sources = 1;
    std::size_t m_samples;
    std::size_t m_frames;
    std::size_t m_concurrentRuns = 1;
    std::atomic<int> m_runs{0};
    int m_stallAt = 0;
    int m_failAt = 0;
    int m_corruptAt = 0;
    float m_perturbation = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    bool m_stalled = false;
    NetworkLedger* m_ledger = nullptr;
    // Into the ledger: the network held from now.
    void hold();
};

} // namespace velmo::test
