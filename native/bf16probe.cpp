/*
 * Decides whether a network may run in bf16 by comparing its outputs with those of the same
 * network in f32. The static probe() drives it all: it compiles the f32 network, builds a
 * Bf16Probe to that network's sizes, calls runReference(), drops the network, then compiles the
 * bf16 one and calls judge(). The object holds the synthetic input and both sets of outputs, so
 * the reference outlives the network that made it; judge() therefore needs runReference() to have
 * run first.
 */
#include "native/bf16probe.h"

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/common/finitesamples.h"
#include "native/networksource.h"
#include "native/segmentnetwork.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>

namespace velmo {

namespace {

// A few seconds of something like music, stereo, planar [2][samples].
std::vector<float> probeMix(std::size_t samples)
{
    // The left channel fills the first `samples` values and the right channel the rest.
    std::vector<float> mix(2 * samples);
    // A fixed seed repeats the same noise on each run, so verdicts can be compared.
    std::mt19937 random(20270103);
    std::normal_distribution<float> noise(0.0F, 1.0F);
    const double rate = SAMPLE_RATE;
    const double twoPi = 2 * std::numbers::pi;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Time since the last beat, restarting every half second; the kick's pitch term falls from
        // 130 towards 50 as it grows.
        const double beat = std::fmod(t, 0.5);
        const double kick = std::sin(twoPi * (50 + 80 * std::exp(-beat * 30)) * beat) * std::exp(-beat * 9);
        // Opens for 30 ms on the off-beat, at 0.25 s, 0.75 s and so on.
        const double hat = std::fmod(t + 0.25, 0.5) < 0.03 ? 0.3 : 0.0;
        // Alternates each second between 55 Hz and 82.5 Hz.
        const double bassNote = 55.0 * (std::fmod(t, 2.0) < 1.0 ? 1.0 : 1.5);
        const double bass = 0.5 * std::sin(twoPi * bassNote * t) + 0.2 * std::sin(twoPi * 2 * bassNote * t);
        const double vibrato = 1 + 0.004 * std::sin(twoPi * 5 * t);
        double chord = 0;
        for (const double f : {440.0, 554.37, 659.25})
            chord += 0.15 * std::sin(twoPi * f * vibrato * t);
        for (std::size_t c = 0; c < 2; ++c) {
            // The chord is louder on the right and each channel draws its own noise, so the two
            // channels differ.
            const double pan = c == 0 ? 0.8 : 1.2;
            const double sample = 0.6 * kick + bass + pan * chord + (hat + 0.02) * noise(random);
            mix[c * samples + i] = static_cast<float>(0.25 * sample);
        }
    }
    // The separator feeds the mix less its mean over its standard deviation.
    double sum = 0;
    double squares = 0;
    for (const float v : mix) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double mean = sum / static_cast<double>(mix.size());
    // Rounding can bring the variance of a nearly constant signal to zero or just below; the floor
    // keeps the root real and the divisor at 1e-6 or more.
    const double deviation = std::sqrt(std::max(squares / static_cast<double>(mix.size()) - mean * mean, 1e-12));
    for (float& v : mix)
        v = static_cast<float>((v - mean) / deviation);
    return mix;
}

// Signal to difference in dB of `test` against `reference`.
double sdrDb(const std::vector<float>& reference, const std::vector<float>& test)
{
    double signal = 0;
    double difference = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double d = static_cast<double>(reference[i]) - test[i];
        difference += d * d;
    }
    // Identical outputs would divide by zero; infinity lets them pass any threshold.
    if (difference == 0)
        return INFINITY;
    // A difference with a ten-thousandth of the signal's energy gives 40 dB. An all-zero reference
    // against a differing output gives minus infinity, which judge() refuses.
    return 10 * std::log10(signal / difference);
}

} // namespace

Bf16Probe::Bf16Probe(std::size_t samples, std::size_t frames, std::size_t sources)
    : m_mix(probeMix(samples)), m_magnitude(4 * SegmentStft::BINS * frames)
{
    SegmentStft stft(samples);
    stft.forward(m_mix.data(), m_magnitude.data());
    for (int k = 0; k < 2; ++k) {
        m_spectrum[k].resize(sources * m_magnitude.size());
        m_wave[k].resize(sources * m_mix.size());
    }
}

Bf16Verdict Bf16Probe::probe(NetworkSource& source, const QString& file, const std::stop_token& stop)
{
    // Declared before the stop callback, as the mutex is, so both outlive it: the callback's
    // destructor waits for a call still running on another thread.
    std::unique_ptr<SegmentNetwork> network;
    std::mutex inHand;
    // A stop ends the probe's run at once, as it ends a segment's.
    const std::stop_callback interrupt(stop, [&] {
        std::lock_guard lock(inHand);
        if (network)
            network->cancel();
    });
    const auto compile = [&](NetworkPrecision precision) {
        // Compiled without the lock, so a stop arriving meanwhile isn't held up. It finds no
        // network to cancel, which is why the stop is tested again once the new one is in place.
        std::vector<std::unique_ptr<SegmentNetwork>> made = source.make({file}, {precision});
        std::lock_guard lock(inHand);
        network = std::move(made.front());
        if (stop.stop_requested())
            network->cancel();
    };
    // One compiled network at a time: the reference's goes before bf16's is made.
    const auto drop = [&] {
        // Declared before the lock and so destroyed after it: the network is freed with the mutex
        // already released.
        std::unique_ptr<SegmentNetwork> done;
        std::lock_guard lock(inHand);
        done = std::move(network);
    };
    compile(NetworkPrecision::F32);
    Bf16Probe probe(network->samples(), network->frames(), network->sources());
    probe.runReference(*network);
    drop();
    // A stop that falls between the two networks has nothing to cancel, and this spares the second
    // compilation.
    if (stop.stop_requested())
        throw CancelledByUser();
    compile(NetworkPrecision::Bf16);
    const Bf16Verdict verdict = probe.judge(*network);
    drop();
    return verdict;
}

void Bf16Probe::runReference(SegmentNetwork& f32)
{
    f32.run(m_mix.data(), m_magnitude.data(), m_spectrum[0].data(), m_wave[0].data());
    // Only noted here; judge() turns it into a refusal, since a reference with invalid values
    // can't measure anything.
    m_referenceFinite =
        allFinite(m_spectrum[0].data(), m_spectrum[0].size()) && allFinite(m_wave[0].data(), m_wave[0].size());
}

Bf16Verdict Bf16Probe::judge(SegmentNetwork& bf16)
{
    bf16.run(m_mix.data(), m_magnitude.data(), m_spectrum[1].data(), m_wave[1].data());
    if (!m_referenceFinite)
        return {false, QStringLiteral("the network gives values that are not numbers in f32 too")};
    // Counted before any ratio is taken, because one NaN would spoil the sums. The verdict's ratio
    // then stays NaN.
    std::size_t invalid = 0;
    for (const auto* output : {&m_spectrum[1], &m_wave[1]})
        invalid += static_cast<std::size_t>(
            std::count_if(output->begin(), output->end(), [](float v) { return !std::isfinite(v); }));
    if (invalid > 0)
        return {false, QStringLiteral("bf16 gave %1 values that are not numbers").arg(invalid)};
    const double spectrum = sdrDb(m_spectrum[0], m_spectrum[1]);
    const double wave = sdrDb(m_wave[0], m_wave[1]);
    // Both outputs must pass, so the lower ratio decides: 47.3 dB and 38.2 dB give 38.2, a
    // refusal.
    const double worst = std::min(spectrum, wave);
    const QString figures =
        QStringLiteral("spectrum %1 dB, waveform %2 dB from f32").arg(spectrum, 0, 'f', 1).arg(wave, 0, 'f', 1);
    // Exactly 40 dB passes. The unrounded value is compared, so 39.96 is refused although the text
    // shows it as 40.0.
    if (!(worst >= MIN_SDR_DB))
        return {false, figures + QStringLiteral(", below %1 dB").arg(MIN_SDR_DB, 0, 'f', 0), worst};
    return {true, figures, worst};
}

} // namespace velmo
