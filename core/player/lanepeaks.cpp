/*
 * Holds a lane's waveform while one worker fills it and other threads read it. The worker writes
 * values first and then stores a count or stride, and readers load that before touching the
 * values, so no lock is needed. Exact peaks fill from the front; span() uses sketch entries for
 * what lies beyond them.
 */
#include "core/player/lanepeaks.h"

#include <algorithm>

namespace velmo {

namespace {

qsizetype peakCount(qint64 frames, int framesPerPeak)
{
    if (frames <= 0 || framesPerPeak <= 0)
        return 0;
    // Rounded up so that a last, partial block gets a peak: 1000 frames at 256 per peak make 4.
    return qsizetype((frames + framesPerPeak - 1) / framesPerPeak);
}

void widen(LanePeaks::Span& span, bool& any, float low, float high)
{
    // The first value replaces the span's initial zeros, which would otherwise stretch a block
    // lying wholly above or below 0.
    span.low = any ? std::min(span.low, low) : low;
    span.high = any ? std::max(span.high, high) : high;
    any = true;
}

} // namespace

LanePeaks::LanePeaks(qint64 frames, int framesPerPeak, qsizetype sketchSize)
    : m_frames(std::max<qint64>(frames, 0)), m_framesPerPeak(std::max(framesPerPeak, 1)),
      m_low(size_t(peakCount(frames, framesPerPeak))), m_high(m_low.size()),
      m_sketchLow(size_t(std::clamp<qsizetype>(sketchSize, 0, qsizetype(m_low.size())))),
      m_sketchHigh(m_sketchLow.size())
{
}

qsizetype LanePeaks::sketched() const
{
    const qsizetype stride = sketchStride();
    // Rounded up because entry 0 counts: 10 entries at stride 4 publish 0, 4 and 8, so 3.
    return stride > 0 ? (sketchSize() + stride - 1) / stride : 0;
}

qsizetype LanePeaks::sketchPeak(qsizetype entry) const
{
    return sketchSize() > 0 ? entry * size() / sketchSize() : 0;
}

qsizetype LanePeaks::sketchEntryAt(qsizetype peak, qsizetype stride) const
{
    // The largest entry whose peak, entry * size / sketchSize rounded down, is at most `peak`.
    const qsizetype entry =
        std::clamp<qsizetype>(((peak + 1) * sketchSize() + size() - 1) / size() - 1, 0, sketchSize() - 1);
    // Steps back to a published entry: with 100 peaks, 10 entries and stride 4, peak 57 gives
    // entry 5, then 4, which starts at peak 40.
    return entry / stride * stride;
}

LanePeaks::Span LanePeaks::span(qsizetype from, qsizetype to) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, size());
    // ready() is read once, so the exact and sketched parts meet at the same peak even if the
    // worker publishes meanwhile.
    const qsizetype exactEnd = std::min(to, ready());
    Span span;
    bool any = false;
    if (from < exactEnd) {
        const auto low = std::min_element(m_low.begin() + from, m_low.begin() + exactEnd);
        const auto high = std::max_element(m_high.begin() + from, m_high.begin() + exactEnd);
        widen(span, any, *low, *high);
    }
    const qsizetype sketchFrom = std::max(from, exactEnd);
    const qsizetype stride = sketchStride();
    if (sketchFrom < to && stride > 0) {
        // Every published entry that stands for a peak of [sketchFrom, to).
        const qsizetype last = sketchEntryAt(to - 1, stride);
        for (qsizetype entry = sketchEntryAt(sketchFrom, stride); entry <= last; entry += stride)
            widen(span, any, m_sketchLow[size_t(entry)], m_sketchHigh[size_t(entry)]);
    }
    return span;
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
    // Published before the flag is set, so a reader that sees finished() also finds the final
    // count in ready().
    publish();
    m_finished.store(true, std::memory_order_release);
}

void LanePeaks::setSketch(qsizetype entry, float low, float high)
{
    const qsizetype published = sketchStride();
    if (entry < 0 || entry >= sketchSize() || (published > 0 && entry % published == 0))
        return;
    m_sketchLow[size_t(entry)] = low;
    m_sketchHigh[size_t(entry)] = high;
}

void LanePeaks::publishSketch(qsizetype stride)
{
    const qsizetype published = sketchStride();
    if (stride > 0 && sketchSize() > 0 && (published == 0 || stride < published))
        m_sketchStride.store(stride, std::memory_order_release);
}

} // namespace velmo
