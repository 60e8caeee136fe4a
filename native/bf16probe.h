#pragma once

#include "native/segmentstft.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace velmo {

class SegmentNetwork;

// What the probe found of bfloat16 on one network.
struct Bf16Verdict {
    bool trusted = false;
    QString reason; // one line for the error log and the verdict's file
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

    Bf16Probe(std::size_t samples, std::size_t frames);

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
