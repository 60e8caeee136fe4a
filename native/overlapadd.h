#pragma once

#include "native/samplewindow.h"

#include <cstdint>

namespace velmo {

class SegmentPlan;

// The bag's sources over the positions not yet written: for each source and channel,
// the sum over the shifts of each shift's weighted mean, as apply_model averages its
// segments (SegmentPlan's triangle over the pass's total weight) and then its shifts.
//
// Every position must receive its segments in one order, whatever ran them, for a
// file to separate to the same bytes every time: the separator adds them in the
// order of the rounds.
class OverlapAdd {
public:
    explicit OverlapAdd(int sources) : m_sums(2 * sources) {}

    // Segment j of `plan`'s kept output, weighted: planar [2][segment], index i for
    // kept sample i (see weigh()); times `share`, the sub-model's part of the bag's
    // estimate of the source.
    void add(int source, const SegmentPlan& plan, std::int64_t j, const float* weighted, float share = 1.0F);
    // Source `source`'s mean over `shifts` shifts at `position`, channel `channel`.
    float mean(int source, int channel, std::int64_t position, int shifts)
    {
        return m_sums.at(2 * source + channel, position) / static_cast<float>(shifts);
    }
    void growTo(std::int64_t position) { m_sums.growTo(position); }
    void dropBefore(std::int64_t position) { m_sums.dropBefore(position); }

    // Segment j's output (time branch plus inverse spectrum, planar [2][segment]) cut to
    // its kept samples and weighted for add(). Any thread.
    static void weigh(const SegmentPlan& plan, std::int64_t j, const float* time, const float* frequency,
                      float* weighted);

private:
    SampleWindow m_sums;
};

} // namespace velmo
