#pragma once

namespace velmo {

// The progress bar counts in steps of 1/PROGRESS_STEPS of the batch.
inline constexpr int PROGRESS_STEPS = 10000;

// The bar position of a batch fraction: truncated, never rounded up; a
// fraction past 1 draws a full bar, one below 0 (or not a number) an empty one.
int progressSteps(double fraction);

} // namespace velmo
