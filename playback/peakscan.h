#pragma once

#include "core/player/lanepeaks.h"

#include <functional>
#include <stop_token>

namespace velmo {

class LaneFile;

// The frames of a song that one peak sums up: a 10-minute song has about 100,000
// peaks a lane, enough for any width it is drawn at and a few hundred kilobytes.
inline constexpr int kFramesPerPeak = 256;

// Reads `file` from its start and appends its peaks to `peaks` (made for its
// length), publishing them as they come and calling `progress` after each
// publication, at most every `progressMs`. Stops early when `stop` is requested
// or the file cannot be read on; returns whether it read the whole file. Runs on
// a worker thread; `progress` is called there.
bool scanPeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress,
               int progressMs = 40);

} // namespace velmo
