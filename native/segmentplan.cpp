#include "native/segmentplan.h"

#include <algorithm>

namespace velmo {

SegmentPlan::SegmentPlan(std::int64_t length, std::int64_t segment, std::int64_t maxShift, std::int64_t offset)
    : m_length(length), m_segment(segment),
      // int((1 - overlap) * segment_length) with overlap 0.25, exact in a double.
      m_stride(static_cast<std::int64_t>(0.75 * static_cast<double>(segment))),
      m_shiftedLength(length + maxShift - offset), m_lead(offset - maxShift),
      m_count((m_shiftedLength + m_stride - 1) / m_stride), m_half(segment / 2),
      // The triangle rises 1..segment//2 and falls segment-segment//2..1, over its largest value.
      m_weightMax(static_cast<float>(segment - segment / 2))
{
}

std::int64_t SegmentPlan::keptLengthAt(std::int64_t j) const
{
    return std::min(m_segment, m_shiftedLength - j * m_stride);
}

std::int64_t SegmentPlan::inputStart(std::int64_t j) const
{
    return j * m_stride - keptSkip(j) + m_lead;
}

std::int64_t SegmentPlan::keptLength(std::int64_t j) const
{
    return keptLengthAt(j);
}

std::int64_t SegmentPlan::keptSkip(std::int64_t j) const
{
    return (m_segment - keptLengthAt(j)) / 2;
}

std::int64_t SegmentPlan::outputStart(std::int64_t j) const
{
    return j * m_stride + m_lead;
}

float SegmentPlan::weight(std::int64_t i) const
{
    const std::int64_t rise = i < m_half ? i + 1 : m_segment - i;
    return static_cast<float>(rise) / m_weightMax;
}

float SegmentPlan::weightSum(std::int64_t j, std::int64_t i) const
{
    // A quarter overlap: besides its own, a position lies in at most the
    // segment before or the one after.
    const std::int64_t position = j * m_stride + i;
    float sum = 0.0F;
    for (std::int64_t k = std::max<std::int64_t>(0, j - 1); k <= std::min(m_count - 1, j + 1); ++k) {
        const std::int64_t within = position - k * m_stride;
        if (within >= 0 && within < keptLengthAt(k))
            sum += weight(within);
    }
    return sum;
}

std::int64_t SegmentPlan::finalBefore(std::int64_t j) const
{
    if (j + 1 >= m_count)
        return m_length;
    return std::min(m_length, (j + 1) * m_stride + m_lead);
}

} // namespace velmo
