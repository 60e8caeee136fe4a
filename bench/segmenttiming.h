#pragma once

#include "native/segmentnetwork.h"

#include <functional>
#include <vector>

namespace velmo {

// A segment's inputs (random, the same every time) and room for its outputs.
struct SegmentBuffers {
    std::vector<float> mix, mag, spectrum, wave;
    explicit SegmentBuffers(const SegmentNetwork& network);
    void run(SegmentNetwork& network);
};

// The median seconds of `runs` calls of `run` after one to warm up: the first run of
// a compiled network pays for its allocations, and a loaded machine stalls a few runs.
double medianSeconds(const std::function<void()>& run, int runs);

// The median seconds of one segment through `network` over `runs` runs.
double secondsPerSegment(SegmentNetwork& network, int runs);

} // namespace velmo
