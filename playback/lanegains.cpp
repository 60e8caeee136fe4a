/*
 * Turns the lanes' solo, mute and volume settings into one gain per lane, in the same order.
 */
#include "playback/lanegains.h"

#include <algorithm>

namespace velmo {

std::vector<float> laneGains(const std::vector<LaneControl>& lanes)
{
    // An unplayable solo lane does not count, or it would silence the others.
    const bool anySolo =
        std::any_of(lanes.begin(), lanes.end(), [](const LaneControl& lane) { return lane.playable && lane.solo; });
    std::vector<float> gains;
    gains.reserve(lanes.size());
    for (const LaneControl& lane : lanes) {
        const bool sounds = lane.playable && !lane.muted && (!anySolo || lane.solo);
        gains.push_back(sounds ? float(std::clamp(lane.volume, 0.0, 1.0)) : 0.0f);
    }
    return gains;
}

} // namespace velmo
