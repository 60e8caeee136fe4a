#pragma once

#include "core/player/lanepeaks.h"

#include <functional>
#include <stop_token>

namespace velmo {

class LaneFile;

// The frames of a song that one peak sums up: a 10-minute song has about 100,000
// peaks a lane, enough for any width it is drawn at and a few hundred kilobytes.
inline constexpr int kFramesPerPeak = 256;

// How many peaks the sketch of a lane of `frames` frames has room for (LanePeaks):
// one for each column of a lane 2048 device pixels wide (the player's lanes are
// about 500 wide as it opens, 1,650 on a full-HD screen), for a file of at least
// 16 times as many peaks (about 3 minutes at 44.1 kHz); none for a shorter one,
// whose exact peaks come about as soon: after a seek, one peak of an MP3 costs
// about as much decoding as a dozen read in a row, and a FLAC seek searches the
// file.
qsizetype sketchSizeFor(qint64 frames);

// A lane's peaks from its file, on a worker thread: the sketch first when `peaks`
// has room for one, round by round, then the exact peaks from the file's start,
// each published as it comes with a call of `progress` after it (the exact ones
// at most every `progressMs`). Stops early when `stop` is requested or the file
// cannot be read on; returns whether it read the whole file.
bool computePeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress,
                  int progressMs = 40);

// The sketch alone: seeks to each entry's peak and reads it, publishing each
// round with a call of `progress`, until the sketch is whole or has as many
// entries as the lane has columns drawn (LanePeaks::columnsDrawn); false when
// stopped or a peak cannot be read, with the rounds before it published. Leaves
// the file anywhere.
bool sketchPeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress);

// The exact peaks alone: reads `file` from where it is (its start, for peaks made
// for its length) and appends them to `peaks`, as computePeaks does.
bool scanPeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress,
               int progressMs = 40);

} // namespace velmo
