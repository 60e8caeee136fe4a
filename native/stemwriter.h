#pragma once

#include <cstdint>
#include <vector>

namespace velmo {

class OverlapAdd;
class StemFolder;

// Turns the bag's summed sources into the stems' samples as separate.py saves them:
// each source's mean over the shifts de-normalised by the mix's statistics and
// clamped to +-0.99 ("--clip-mode clamp"); with two stems, the chosen source and the
// sum of the other three (in the bag's order, before clamping).
class StemWriter {
public:
    // `twoStemSource` is the chosen source's index, or -1 for every source as a stem of its own.
    StemWriter(StemFolder& folder, int sources, int twoStemSource, int shifts, float mean, float deviation);

    // The stems' samples for track positions [from, to), in order.
    void write(OverlapAdd& sums, std::int64_t from, std::int64_t to);
    // `frames` of silence in every stem: what a silent or constant mix separates into.
    void writeSilence(std::int64_t frames);

private:
    void flush(std::int64_t frames);

    StemFolder& m_folder;
    int m_sources;
    int m_twoStemSource;
    int m_stems;
    int m_shifts;
    float m_mean;
    float m_deviation;
    std::vector<float> m_interleaved; // per stem, WRITE_FRAMES stereo frames
};

} // namespace velmo
