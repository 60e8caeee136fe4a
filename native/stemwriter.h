#pragma once

#include <cstdint>
#include <vector>

namespace velmo {

class OverlapAdd;
class StemFolder;

// Turns the bag's summed sources into the stems' samples as separate.py saves them:
// each stem is the sum of its sources' means over the shifts (one source for a stem of
// its own; every source but the chosen one, in the model's order, for the engine's
// "no_STEM"), de-normalised by the mix's statistics and clamped to +-0.99 ("--clip-mode
// clamp").
class StemWriter {
public:
    // `stems`: for each of the folder's stems in order, the sources it sums.
    StemWriter(StemFolder& folder, std::vector<std::vector<int>> stems, int shifts, float mean, float deviation);

    // The stems' samples for track positions [from, to), in order.
    void write(OverlapAdd& sums, std::int64_t from, std::int64_t to);
    // `frames` of silence in every stem: what a silent or constant mix separates into.
    void writeSilence(std::int64_t frames);

private:
    void flush(std::int64_t frames);

    StemFolder& m_folder;
    std::vector<std::vector<int>> m_stems;
    int m_shifts;
    float m_mean;
    float m_deviation;
    std::vector<float> m_interleaved; // per stem, WRITE_FRAMES stereo frames
};

} // namespace velmo
