#pragma once

#include <vector>

namespace velmo {

// What the user set on one lane, and whether its file can be heard at all.
struct LaneControl {
    bool solo = false;
    bool muted = false;
    double volume = 1.0;
    bool playable = true;
};

// The gain each lane is mixed with: its volume (0 to 1) while it sounds, else 0. A
// lane sounds when it is playable, not muted and, while any playable lane is
// solo, solo itself.
std::vector<float> laneGains(const std::vector<LaneControl>& lanes);

} // namespace velmo
