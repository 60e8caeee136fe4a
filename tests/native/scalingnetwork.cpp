/*
 * Computes a network's two outputs directly from its two inputs by fixed channel swaps and gains,
 * so a test can predict every value. A run first enters its model in the shared ledger, then takes
 * its number, may wait or throw, and only then writes output. The stall and cancel flags are
 * shared between threads under one mutex and condition variable; the ledger has a mutex of its
 * own.
 */
#include "scalingnetwork.h"

#include "core/common/failure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::test {

ScalingNetwork::ScalingNetwork(int model, std::size_t samples)
    : m_model(model), m_samples(samples), m_frames((samples + 1023) / 1024)
{
}

std::unique_ptr<ScalingNetwork> ScalingNetwork::ofEverySource(std::size_t sources, std::size_t samples)
{
    auto network = std::make_unique<ScalingNetwork>(0, samples);
    network->m_sources = sources;
    return network;
}

void ScalingNetwork::keepLedger(NetworkLedger* ledger, bool held)
{
    // Set before hold(), which does nothing without a ledger. The ledger is not owned and must
    // outlive its use here.
    m_ledger = ledger;
    if (held)
        hold();
}

void ScalingNetwork::hold()
{
    if (!m_ledger)
        return;
    std::lock_guard lock(m_ledger->mutex);
    // A set, so overlapping or repeated runs of one model count once and mostHeld is the peak
    // number of different models.
    m_ledger->held.insert(m_model);
    m_ledger->mostHeld = std::max(m_ledger->mostHeld, m_ledger->held.size());
}

void ScalingNetwork::release()
{
    if (!m_ledger)
        return;
    std::lock_guard lock(m_ledger->mutex);
    m_ledger->held.erase(m_model);
}

void ScalingNetwork::run(const float* mix, const float* mag, float* spectrum, float* wave)
{
    hold();
    const int run = ++m_runs;
    {
        std::unique_lock lock(m_mutex);
        if (run == m_stallAt) {
            m_stalled = true;
            m_changed.notify_all();
            // The predicate also covers a cancel() that came first. Cancellation lasts until
            // reset(), so later runs throw as well.
            m_changed.wait(lock, [this] { return m_cancelled; });
        }
        if (m_cancelled)
            throw CancelledByUser();
    }
    if (run == m_failAt)
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("the network failed"));
    const std::size_t bins = 2048;
    const std::size_t T = m_frames;
    const std::size_t L = m_samples;
    for (std::size_t o = 0; o < m_sources; ++o) {
        // The sub-model's own source alone, as a bag's specialists compute it; or every
        // source, each as its specialist would.
        const int model = m_sources == 1 ? m_model : static_cast<int>(o);
        const auto k = static_cast<std::size_t>(model);
        const float a = specGain(model, model);
        for (std::size_t c = 0; c < 4; ++c) {
            // Even k leaves the channels in place; odd k swaps 0 with 2 and 1 with 3.
            const float* in = mag + ((c + 2 * k) % 4) * bins * T;
            float* out = spectrum + (o * 4 + c) * bins * T;
            for (std::size_t f = 0; f < bins; ++f) {
                const float rise = 1.0F + static_cast<float>(f) / static_cast<float>(bins);
                for (std::size_t t = 0; t < T; ++t) {
                    const float gain = rise * (1.0F + static_cast<float>(t) / static_cast<float>(T));
                    out[f * T + t] = a * gain * in[f * T + t];
                }
            }
        }
        const float b = waveGain(model, model);
        for (std::size_t c = 0; c < 2; ++c) {
            const float* in = mix + ((c + k) % 2) * L;
            float* out = wave + (o * 2 + c) * L;
            for (std::size_t i = 0; i < L; ++i)
                out[i] = b * (1.0F + static_cast<float>(i) / static_cast<float>(L)) * in[i];
        }
    }
    if (m_perturbation != 0) {
        // Alternating in sign, so it does not cancel out in a sum.
        for (std::size_t i = 0; i < m_sources * 4 * bins * T; ++i)
            spectrum[i] *= 1.0F + (i % 2 == 0 ? m_perturbation : -m_perturbation);
        for (std::size_t i = 0; i < m_sources * 2 * L; ++i)
            wave[i] *= 1.0F + (i % 2 == 0 ? m_perturbation : -m_perturbation);
    }
    if (run == m_corruptAt) {
        // Bin 1024, frame 0 of the first source's first channel.
        spectrum[bins * T / 2] = std::nanf("");
        wave[L / 2] = std::numeric_limits<float>::infinity();
    }
}

void ScalingNetwork::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

void ScalingNetwork::reset()
{
    std::lock_guard lock(m_mutex);
    // The run count carries on, so run numbers set for a stall or failure count across resets.
    m_cancelled = false;
}

void ScalingNetwork::waitUntilStalled()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stalled; });
}

} // namespace velmo::test
