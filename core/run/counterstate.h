#pragma once

#include <optional>
#include <set>

namespace velmo {

// What the in-process engine's progress counters add up to during one file: an
// estimate of how far the file has come, from counters that know only their own
// pass. One record per file; the next file starts afresh.
//
// Pure arithmetic, no Python: the progress hook feeds it each counter's total
// (nothing when the counter has none) and count, and reports what it answers.
struct CounterState {
    explicit CounterState(int shifts);

    // Sum of the final counts of the counters with a positive total that have been closed.
    long long completed_chunks = 0;
    // Total of the first counter with a positive total that advanced; never changed afterwards.
    std::optional<long long> chunks_per_pass;
    // Estimated passes over the file: the shift count times a bag of 4 models, grown
    // when the engine runs past it.
    long long expected_passes = 4;

    // A counter has advanced and now stands at `count`. Answers the file percentage
    // to report (0 to 99), or nothing for a counter without a positive total.
    std::optional<int> advanced(std::optional<long long> total, long long count);

    // Counter `counter` (a number unique within this file) is being closed at
    // `count`. Its chunks join `completed_chunks` the first time only: the engine
    // closes every counter again when it is garbage-collected.
    void closed(long long counter, std::optional<long long> total, long long count);

private:
    std::set<long long> m_closedCounters;
};

} // namespace velmo
