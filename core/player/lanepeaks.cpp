#include "core/player/lanepeaks.h"

#include <algorithm>

namespace velmo {

namespace {

qsizetype peakCount(qint64 frames, int framesPerPeak)
{
    if (frames <= 0 || framesPerPeak <= 0)
        return 0;
    return qsizetype((frames + framesPerPeak - 1) / framesPerPeak);
}

} // namespace

LanePeaks::LanePeaks(qint64 frames, int framesPerPeak)
    : m_frames(std::max<qint64>(frames, 0)), m_framesPerPeak(std::max(framesPerPeak, 1)),
      m_low(size_t(peakCount(frames, framesPerPeak))), m_high(m_low.size())
{
}

LanePeaks::Span LanePeaks::span(qsizetype from, qsizetype to) const
{
    const qsizetype end = std::min(to, ready());
    from = std::max<qsizetype>(from, 0);
    if (from >= end)
        return {};
    const auto low = std::min_element(m_low.begin() + from, m_low.begin() + end);
    const auto high = std::max_element(m_high.begin() + from, m_high.begin() + end);
    return {*low, *high};
}

void LanePeaks::append(float low, float high)
{
    if (m_written >= size())
        return;
    m_low[size_t(m_written)] = low;
    m_high[size_t(m_written)] = high;
    ++m_written;
}

void LanePeaks::publish()
{
    m_ready.store(m_written, std::memory_order_release);
}

void LanePeaks::finish()
{
    publish();
    m_finished.store(true, std::memory_order_release);
}

} // namespace velmo
