/*
 * Turns chunk counts that each cover one pass into a percentage for the whole file: advanced()
 * adds the running counter to the sum closed() has built up and divides by an estimated total.
 */
#include "core/run/counterstate.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

bool hasPositiveTotal(std::optional<long long> total)
{
    return total.has_value() && *total > 0;
}

} // namespace

// A shift count below 1 counts as 1, which keeps the divisor in advanced() above zero.
CounterState::CounterState(int shifts) : expected_passes(4LL * std::max(1, shifts)) {}

std::optional<int> CounterState::advanced(std::optional<long long> total, long long count)
{
    if (!hasPositiveTotal(total))
        return std::nullopt;
    if (!chunks_per_pass)
        chunks_per_pass = *total;

    const long long perPass = *chunks_per_pass;
    const long long current = completed_chunks + count;
    long long expectedTotal = expected_passes * perPass;
    if (current >= expectedTotal) {
        // The engine has run past the estimate: allow 15 % more than it has done so far.
        const double done = static_cast<double>(current) / static_cast<double>(perPass) * 1.15;
        // With 8 passes of 100 chunks expected and 800 done, 9.2 truncates to 9, so the estimate
        // becomes 10 passes and the answer drops to 80.
        expected_passes = std::max(expected_passes + 1, static_cast<long long>(std::trunc(done)) + 1);
        expectedTotal = expected_passes * perPass;
    }
    const double pct = std::trunc(static_cast<double>(current) / static_cast<double>(expectedTotal) * 100.0);
    return static_cast<int>(std::min(99.0, pct));
}

void CounterState::closed(long long counter, std::optional<long long> total, long long count)
{
    if (!hasPositiveTotal(total))
        return;
    if (!m_closedCounters.insert(counter).second)
        return;
    completed_chunks += count;
}

} // namespace velmo
