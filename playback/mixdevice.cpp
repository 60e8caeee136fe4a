#include "playback/mixdevice.h"

#include "playback/lanemixer.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr qint64 kInt16BufferFrames = 192000;

} // namespace

MixDevice::MixDevice(LaneMixer& mixer, Samples samples) : m_mixer(mixer), m_samples(samples)
{
    if (m_samples == Samples::Int16)
        m_floats.resize(2 * kInt16BufferFrames);
}

bool MixDevice::atEnd() const
{
    return m_mixer.atEnd();
}

qint64 MixDevice::bytesAvailable() const
{
    // Always a second's worth until the end: the output must never take a pause
    // of the stream for the song's end.
    return m_mixer.atEnd() ? 0 : 48000 * 8;
}

qint64 MixDevice::readData(char* data, qint64 maxSize)
{
    if (m_samples == Samples::Float) {
        const qint64 frames = maxSize / qint64(2 * sizeof(float));
        // The output's buffer is an allocation of its own, aligned for any sample.
        return m_mixer.mix(reinterpret_cast<float*>(data), frames) * qint64(2 * sizeof(float));
    }
    const qint64 frames = std::min<qint64>(maxSize / qint64(2 * sizeof(qint16)), kInt16BufferFrames);
    const qint64 mixed = m_mixer.mix(m_floats.data(), frames);
    auto* out = reinterpret_cast<qint16*>(data);
    for (qint64 i = 0; i < 2 * mixed; ++i)
        out[i] = qint16(std::lround(m_floats[size_t(i)] * 32767.0f));
    return mixed * qint64(2 * sizeof(qint16));
}

} // namespace velmo
