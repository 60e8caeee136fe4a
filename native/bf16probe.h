#pragma once

#include "native/segmentstft.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <stop_token>
#include <vector>

namespace velmo {

class NetworkSource;
class SegmentNetwork;

// What the probe found of bfloat16 on one network.
struct Bf16Verdict {
    bool trusted = false;
    QString reason; // one line for the error log and the verdict's file
    // The lower of the two outputs' signal-to-difference ratios against f32, in dB; NaN
    // when an output held values that are not numbers or the verdict was read back.
    double sdrDb = std::numeric_limits<double>::quiet_NaN();
};

// bfloat16 proves itself on a network before the engine uses it: one probe segment
// through the network in f32 and then in bf16. bf16 is trusted only when all of its
// outputs are finite and each is within MIN_SDR_DB (signal to difference) of f32's.
//
// The segment is made here, the same every time: a beat with a bass line, a chord and
// noise, normalised as the separator normalises a mix, and its spectrum as the
// separator's worker computes it, so the network sees the kind of values it sees in a
// song. The two precisions run one after the other, so only one compiled network need
// be in memory at a time.
//
// One thread; the networks' cancel() from any thread ends a run with CancelledByUser.
class Bf16Probe {
public:
    // Full-size bf16 networks are 45-55 dB from f32 in every stem; a network that is
    // broken in bf16 is far below.
    static constexpr double MIN_SDR_DB = 40.0;

    // For a network of `sources` sources over segments of `samples` (`frames` STFT frames).
    Bf16Probe(std::size_t samples, std::size_t frames, std::size_t sources = 1);

    // The whole probe of the network in `file`: compiled from `source` in f32, run, given
    // back, then compiled in bf16, run and judged. A stop ends it at once (CancelledByUser);
    // a network that will not compile throws as the source does.
    static Bf16Verdict probe(NetworkSource& source, const QString& file, const std::stop_token& stop);

    // The segment through the network in f32, kept as the reference. Throws what the
    // network throws.
    void runReference(SegmentNetwork& f32);
    // The segment through the network in bf16, judged against the reference.
    Bf16Verdict judge(SegmentNetwork& bf16);

private:
    std::vector<float> m_mix;
    std::vector<float> m_magnitude;
    std::vector<float> m_spectrum[2]; // f32's, then bf16's
    std::vector<float> m_wave[2];
    bool m_referenceFinite = false;
};

} // namespace velmo
