#include "native/stemwriter.h"

#include "native/overlapadd.h"
#include "native/stemfolder.h"

#include <algorithm>
#include <array>

namespace velmo {

namespace {

constexpr std::int64_t WRITE_FRAMES = 65536;
constexpr int MAX_SOURCES = 4;

float clamp(float v)
{
    return std::clamp(v, -0.99F, 0.99F);
}

} // namespace

StemWriter::StemWriter(StemFolder& folder, int sources, int twoStemSource, int shifts, float mean, float deviation)
    : m_folder(folder), m_sources(std::min(sources, MAX_SOURCES)), m_twoStemSource(twoStemSource),
      m_stems(twoStemSource < 0 ? m_sources : 2), m_shifts(shifts), m_mean(mean), m_deviation(deviation),
      m_interleaved(static_cast<std::size_t>(m_stems) * 2 * WRITE_FRAMES)
{
}

void StemWriter::flush(std::int64_t frames)
{
    for (int k = 0; k < m_stems; ++k)
        m_folder.write(k, m_interleaved.data() + static_cast<std::size_t>(k) * 2 * WRITE_FRAMES,
                       static_cast<std::size_t>(frames));
}

void StemWriter::write(OverlapAdd& sums, std::int64_t from, std::int64_t to)
{
    sums.growTo(to);
    for (std::int64_t at = from; at < to; at += WRITE_FRAMES) {
        const std::int64_t count = std::min(WRITE_FRAMES, to - at);
        for (std::int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 2; ++c) {
                std::array<float, MAX_SOURCES> source{};
                for (int k = 0; k < m_sources; ++k)
                    source[static_cast<std::size_t>(k)] = sums.mean(k, c, at + i, m_shifts) * m_deviation + m_mean;
                const auto sample = [&](int stem) -> float& {
                    return m_interleaved[static_cast<std::size_t>(stem) * 2 * WRITE_FRAMES +
                                         static_cast<std::size_t>(2 * i + c)];
                };
                if (m_twoStemSource < 0) {
                    for (int k = 0; k < m_sources; ++k)
                        sample(k) = clamp(source[static_cast<std::size_t>(k)]);
                } else {
                    float rest = 0.0F;
                    for (int k = 0; k < m_sources; ++k) {
                        if (k != m_twoStemSource)
                            rest += source[static_cast<std::size_t>(k)];
                    }
                    sample(0) = clamp(source[static_cast<std::size_t>(m_twoStemSource)]);
                    sample(1) = clamp(rest);
                }
            }
        }
        flush(count);
    }
    sums.dropBefore(to);
}

void StemWriter::writeSilence(std::int64_t frames)
{
    std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0F);
    for (std::int64_t at = 0; at < frames; at += WRITE_FRAMES)
        flush(std::min(WRITE_FRAMES, frames - at));
}

} // namespace velmo
