#pragma once

#include "native/segmentstft.h"

#include <cstdint>
#include <vector>

namespace velmo {

class MixStream;
class SegmentNetwork;
class SegmentPlan;

// One segment of one pass through a sub-model, as HTDemucs.forward and apply_model
// take it: the mix's segment, its spectrum, the network, the inverse spectrum of each
// source the network computes added to its time branch, cut to the kept samples and
// weighted for OverlapAdd.
//
// Owns the buffers and the STFT of one run in flight (about 35 MB a source at full
// size), so that several workers can run segments side by side. Made on one thread
// (FFTW's planner is not thread-safe); then each worker is used by one thread at a time.
class SegmentWorker {
public:
    // For networks of up to `sources` sources.
    SegmentWorker(std::size_t samples, std::size_t frames, std::size_t sources = 1);

    // Segment j of `plan` through `network`; of its outputs only those `wanted` marks
    // (empty: all) are turned back into waveforms. The mix must hold the segment's input
    // decoded; it is only read. Throws what the network throws, and InvalidSamples when
    // its outputs are not all finite numbers.
    void run(SegmentNetwork& network, const MixStream& mix, const SegmentPlan& plan, std::int64_t j,
             const std::vector<bool>& wanted = {});
    // The last run's weighted output of the network's source `output`, planar [2][samples].
    const float* weighted(std::size_t output = 0) const { return m_weighted.data() + output * 2 * m_samples; }

private:
    std::size_t m_samples;
    std::size_t m_spectrumSize; // one source's
    SegmentStft m_stft;
    std::vector<float> m_mix;
    std::vector<float> m_spectrum;
    std::vector<float> m_outSpectrum;
    std::vector<float> m_outWave;
    std::vector<float> m_frequency;
    std::vector<float> m_weighted;
};

} // namespace velmo
