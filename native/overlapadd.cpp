#include "native/overlapadd.h"

#include "native/segmentplan.h"

#include <algorithm>

namespace velmo {

void OverlapAdd::weigh(const SegmentPlan& plan, std::int64_t j, const float* time, const float* frequency,
                       float* weighted)
{
    const std::int64_t segment = plan.segment();
    const std::int64_t kept = plan.keptLength(j);
    const std::int64_t skip = plan.keptSkip(j);
    // Samples before the track are dropped.
    for (std::int64_t i = std::max<std::int64_t>(0, -plan.outputStart(j)); i < kept; ++i) {
        const float weight = plan.weight(i);
        const float total = plan.weightSum(j, i);
        for (std::int64_t c = 0; c < 2; ++c) {
            const std::int64_t at = c * segment + skip + i;
            const float y = time[at] + frequency[at];
            weighted[c * segment + i] = weight * y / total;
        }
    }
}

void OverlapAdd::add(int source, const SegmentPlan& plan, std::int64_t j, const float* weighted, float share)
{
    const std::int64_t segment = plan.segment();
    const std::int64_t kept = plan.keptLength(j);
    const std::int64_t first = plan.outputStart(j);
    m_sums.growTo(first + kept);
    for (std::int64_t i = std::max<std::int64_t>(0, -first); i < kept; ++i) {
        for (int c = 0; c < 2; ++c)
            m_sums.at(2 * source + c, first + i) += share * weighted[c * segment + i];
    }
}

} // namespace velmo
