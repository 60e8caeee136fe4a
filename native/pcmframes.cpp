#include "native/pcmframes.h"

#include <algorithm>
#include <cstring>

namespace velmo {

PcmFrames::PcmFrames(int channels) : m_channels(channels) {}

void PcmFrames::append(const QByteArray& bytes)
{
    m_pending += bytes;
}

std::size_t PcmFrames::wholeFrames() const
{
    return static_cast<std::size_t>(m_pending.size() / (static_cast<qsizetype>(sizeof(float)) * m_channels));
}

std::size_t PcmFrames::takeStereo(float* interleaved, std::size_t frames)
{
    const auto frameBytes = static_cast<qsizetype>(sizeof(float)) * m_channels;
    const auto take = static_cast<qsizetype>(std::min(frames, wholeFrames()));
    const char* bytes = m_pending.constData();
    float sample[2];
    for (qsizetype f = 0; f < take; ++f) {
        std::memcpy(&sample[0], bytes + f * frameBytes, sizeof(float));
        if (m_channels >= 2)
            std::memcpy(&sample[1], bytes + f * frameBytes + static_cast<qsizetype>(sizeof(float)), sizeof(float));
        else
            sample[1] = sample[0];
        interleaved[2 * f] = sample[0];
        interleaved[2 * f + 1] = sample[1];
    }
    m_pending.remove(0, take * frameBytes);
    return static_cast<std::size_t>(take);
}

} // namespace velmo
