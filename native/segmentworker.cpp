#include "native/segmentworker.h"

#include "core/common/finitesamples.h"
#include "native/mixstream.h"
#include "native/overlapadd.h"
#include "native/segmentnetwork.h"
#include "native/segmentplan.h"

namespace velmo {

SegmentWorker::SegmentWorker(std::size_t samples, std::size_t frames)
    : m_samples(samples), m_stft(samples), m_mix(2 * samples), m_spectrum(4 * SegmentStft::BINS * frames),
      m_outSpectrum(m_spectrum.size()), m_outWave(2 * samples), m_frequency(2 * samples), m_weighted(2 * samples)
{
}

void SegmentWorker::run(SegmentNetwork& network, const MixStream& mix, const SegmentPlan& plan, std::int64_t j)
{
    mix.copy(plan.inputStart(j), static_cast<std::int64_t>(m_samples), m_mix.data());
    m_stft.forward(m_mix.data(), m_spectrum.data());
    network.run(m_mix.data(), m_spectrum.data(), m_outSpectrum.data(), m_outWave.data());
    // Checked here, before the inverse STFT and the overlap-add spread a bad value over
    // the segment and its neighbours: a network that computes garbage fails the file.
    if (!allFinite(m_outSpectrum.data(), m_outSpectrum.size()) || !allFinite(m_outWave.data(), m_outWave.size()))
        throw InvalidSamples(QStringLiteral("a segment network's output"));
    m_stft.inverse(m_outSpectrum.data(), m_frequency.data());
    OverlapAdd::weigh(plan, j, m_outWave.data(), m_frequency.data(), m_weighted.data());
}

} // namespace velmo
