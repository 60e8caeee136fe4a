#include "native/segmentworker.h"

#include "native/mixstream.h"
#include "native/overlapadd.h"
#include "native/segmentnetwork.h"
#include "native/segmentplan.h"

namespace velmo {

namespace {

constexpr std::size_t SOURCES = 4;

} // namespace

SegmentWorker::SegmentWorker(std::size_t samples, std::size_t frames)
    : m_samples(samples), m_stft(samples), m_mix(2 * samples), m_spectrum(4 * SegmentStft::BINS * frames),
      m_outSpectra(SOURCES * m_spectrum.size()), m_outWaves(SOURCES * 2 * samples), m_frequency(2 * samples),
      m_weighted(2 * samples)
{
}

void SegmentWorker::run(SegmentNetwork& network, int source, const MixStream& mix, const SegmentPlan& plan,
                        std::int64_t j)
{
    mix.copy(plan.inputStart(j), static_cast<std::int64_t>(m_samples), m_mix.data());
    m_stft.forward(m_mix.data(), m_spectrum.data());
    network.run(m_mix.data(), m_spectrum.data(), m_outSpectra.data(), m_outWaves.data());
    const auto own = static_cast<std::size_t>(source);
    m_stft.inverse(m_outSpectra.data() + own * m_spectrum.size(), m_frequency.data());
    OverlapAdd::weigh(plan, j, m_outWaves.data() + own * 2 * m_samples, m_frequency.data(), m_weighted.data());
}

} // namespace velmo
