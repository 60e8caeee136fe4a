#include "native/stemwriter.h"

#include "native/overlapadd.h"
#include "native/stemfolder.h"

#include <algorithm>

namespace velmo {

namespace {

constexpr std::int64_t WRITE_FRAMES = 65536;

float clamp(float v)
{
    return std::clamp(v, -0.99F, 0.99F);
}

} // namespace

StemWriter::StemWriter(StemFolder& folder, std::vector<std::vector<int>> stems, int shifts, float mean, float deviation)
    : m_folder(folder), m_stems(std::move(stems)), m_shifts(shifts), m_mean(mean), m_deviation(deviation),
      m_interleaved(m_stems.size() * 2 * WRITE_FRAMES)
{
}

void StemWriter::flush(std::int64_t frames)
{
    for (std::size_t k = 0; k < m_stems.size(); ++k)
        m_folder.write(static_cast<int>(k), m_interleaved.data() + k * 2 * WRITE_FRAMES,
                       static_cast<std::size_t>(frames));
}

void StemWriter::write(OverlapAdd& sums, std::int64_t from, std::int64_t to)
{
    sums.growTo(to);
    for (std::int64_t at = from; at < to; at += WRITE_FRAMES) {
        const std::int64_t count = std::min(WRITE_FRAMES, to - at);
        for (std::int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 2; ++c) {
                for (std::size_t k = 0; k < m_stems.size(); ++k) {
                    // Each source de-normalised; several summed from zero in the model's
                    // order, as separate.py adds the other sources for --two-stems.
                    const auto source = [&](int s) { return sums.mean(s, c, at + i, m_shifts) * m_deviation + m_mean; };
                    float value = 0.0F;
                    if (m_stems[k].size() == 1) {
                        value = source(m_stems[k].front());
                    } else {
                        for (const int s : m_stems[k])
                            value += source(s);
                    }
                    m_interleaved[k * 2 * WRITE_FRAMES + static_cast<std::size_t>(2 * i + c)] = clamp(value);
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
