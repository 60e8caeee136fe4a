#pragma once

#include <cstdint>

namespace velmo {

// Where demucs's apply_model puts the segments of one pass (one sub-model, one
// shift) over a track of `length` samples, in the track's own sample positions.
//
// With shifts, apply_model pads the track with `maxShift` zeros on both sides
// and separates the part of it that starts `offset` samples in and runs
// `length + maxShift - offset` samples: the track moved later by
// `maxShift - offset`. That part is cut into segments of `segment` samples every
// `stride` samples (a quarter overlap); a last segment cut short by the end is
// widened again on both sides from the padded track (TensorChunk.padded) and
// the network's output trimmed back to its centre. Every kept output sample is
// weighted with a triangle over its segment and the pass's result is the
// weighted mean; the samples before the track are dropped. Without shifts the
// track is split as it is, which is the same plan with `offset == maxShift`.
class SegmentPlan {
public:
    SegmentPlan(std::int64_t length, std::int64_t segment, std::int64_t maxShift, std::int64_t offset);

    std::int64_t count() const { return m_count; }
    std::int64_t segment() const { return m_segment; }
    std::int64_t stride() const { return m_stride; }

    // Track position of segment j's first input sample; its input runs `segment`
    // samples from there, zero outside the track.
    std::int64_t inputStart(std::int64_t j) const;
    // How many of segment j's output samples count, from which output index on,
    // and the track position of the first of them (negative ones fall before the track).
    std::int64_t keptLength(std::int64_t j) const;
    std::int64_t keptSkip(std::int64_t j) const;
    std::int64_t outputStart(std::int64_t j) const;
    // The triangle's weight of kept sample i, and the pass's total weight at
    // that sample's position (every segment's weight that reaches it, summed in
    // segment order as apply_model sums them).
    float weight(std::int64_t i) const;
    float weightSum(std::int64_t j, std::int64_t i) const;
    // Positions before this one get nothing from the segments after j: the
    // track's length once j is the last.
    std::int64_t finalBefore(std::int64_t j) const;

private:
    std::int64_t keptLengthAt(std::int64_t j) const;

    std::int64_t m_length;
    std::int64_t m_segment;
    std::int64_t m_stride;
    std::int64_t m_shiftedLength; // of the shifted part that is split
    std::int64_t m_lead;          // track position minus shifted position
    std::int64_t m_count;
    std::int64_t m_half;
    float m_weightMax;
};

} // namespace velmo
