#include "native/segmentworker.h"

#include "core/common/failure.h"
#include "core/common/finitesamples.h"
#include "native/mixstream.h"
#include "native/overlapadd.h"
#include "native/segmentnetwork.h"
#include "native/segmentplan.h"

namespace velmo {

SegmentWorker::SegmentWorker(std::size_t samples, std::size_t frames, std::size_t sources)
    : m_samples(samples), m_spectrumSize(4 * SegmentStft::BINS * frames), m_stft(samples), m_mix(2 * samples),
      m_spectrum(m_spectrumSize), m_outSpectrum(sources * m_spectrumSize), m_outWave(sources * 2 * samples),
      m_frequency(2 * samples), m_weighted(sources * 2 * samples)
{
}

void SegmentWorker::run(SegmentNetwork& network, const MixStream& mix, const SegmentPlan& plan, std::int64_t j,
                        const std::vector<bool>& wanted)
{
    const std::size_t sources = network.sources();
    if (sources * m_spectrumSize > m_outSpectrum.size())
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("a network computes more sources than planned"));
    mix.copy(plan.inputStart(j), static_cast<std::int64_t>(m_samples), m_mix.data());
    m_stft.forward(m_mix.data(), m_spectrum.data());
    network.run(m_mix.data(), m_spectrum.data(), m_outSpectrum.data(), m_outWave.data());
    // Checked here, before the inverse STFT and the overlap-add spread a bad value over
    // the segment and its neighbours: a network that computes garbage fails the file.
    if (!allFinite(m_outSpectrum.data(), sources * m_spectrumSize) ||
        !allFinite(m_outWave.data(), sources * 2 * m_samples))
        throw InvalidSamples(QStringLiteral("a segment network's output"));
    for (std::size_t s = 0; s < sources; ++s) {
        if (!wanted.empty() && (s >= wanted.size() || !wanted[s]))
            continue;
        m_stft.inverse(m_outSpectrum.data() + s * m_spectrumSize, m_frequency.data());
        OverlapAdd::weigh(plan, j, m_outWave.data() + s * 2 * m_samples, m_frequency.data(),
                          m_weighted.data() + s * 2 * m_samples);
    }
}

} // namespace velmo
