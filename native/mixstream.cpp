#include "native/mixstream.h"

#include "core/common/failure.h"
#include "native/audiodecoder.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr std::size_t READ_FRAMES = 65536;

} // namespace

MixStream::MixStream(AudioDecoder& decoder, QString path)
    : m_decoder(decoder), m_path(std::move(path)), m_chunk(2 * READ_FRAMES)
{
}

void MixStream::measure()
{
    // Sums around the first value keep the variance exact for a mix far from zero.
    double pivot = 0;
    double sum = 0;
    double squares = 0;
    std::int64_t frames = 0;
    m_decoder.start();
    for (std::size_t n; (n = m_decoder.read(m_chunk.data(), READ_FRAMES)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const float ref = (m_chunk[2 * i] + m_chunk[2 * i + 1]) / 2.0F;
            if (frames == 0 && i == 0)
                pivot = ref;
            const double d = ref - pivot;
            sum += d;
            squares += d * d;
        }
        frames += static_cast<std::int64_t>(n);
    }
    if (frames == 0)
        throw Failure(QStringLiteral("AudioError"),
                      QStringLiteral("Could not load file %1: it holds no audio.").arg(m_path));
    const auto count = static_cast<double>(frames);
    m_length = frames;
    m_mean = static_cast<float>(pivot + sum / count);
    m_deviation =
        static_cast<float>(frames > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / count) / (count - 1))) : 0.0);
}

bool MixStream::varies() const
{
    // demucs divides by a zero deviation and writes NaN.
    return m_deviation > 0 && std::isfinite(m_deviation);
}

void MixStream::restart()
{
    m_decoder.start();
    m_window = SampleWindow(2);
}

void MixStream::decodeTo(std::int64_t end)
{
    end = std::min(end, m_length);
    while (m_window.end() < end) {
        const std::size_t n = m_decoder.read(m_chunk.data(), READ_FRAMES);
        if (n == 0)
            throw Failure(QStringLiteral("AudioError"),
                          QStringLiteral("Could not load file %1: it decoded shorter the second time.").arg(m_path));
        const std::int64_t from = m_window.end();
        m_window.growTo(from + static_cast<std::int64_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c)
                m_window.at(c, from + static_cast<std::int64_t>(i)) = (m_chunk[2 * i + c] - m_mean) / m_deviation;
        }
    }
}

void MixStream::copy(std::int64_t start, std::int64_t count, float* planar) const
{
    for (int c = 0; c < 2; ++c) {
        float* to = planar + c * count;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t n = start + i;
            to[i] = n >= 0 && n < m_length ? m_window.at(c, n) : 0.0F;
        }
    }
}

void MixStream::finish()
{
    decodeTo(m_length);
    if (m_decoder.read(m_chunk.data(), 1) != 0)
        throw Failure(QStringLiteral("AudioError"),
                      QStringLiteral("Could not load file %1: it decoded longer the second time.").arg(m_path));
}

} // namespace velmo
