#include "playback/peakscan.h"

#include "playback/lanefile.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace velmo {

bool scanPeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress,
               int progressMs)
{
    const int channels = file.channels();
    const int perPeak = peaks.framesPerPeak();
    // A whole number of peaks per read, so that a peak never spans two reads.
    const qint64 blockFrames = qint64(perPeak) * 256;
    std::vector<float> samples(size_t(blockFrames * channels));
    QElapsedTimer sincePublished;
    sincePublished.start();
    bool whole = true;
    while (!stop.stop_requested()) {
        const qint64 read = file.readInterleaved(samples.data(), blockFrames);
        if (read < 0)
            whole = false;
        if (read <= 0)
            break;
        for (qint64 first = 0; first < read; first += perPeak) {
            const float* from = samples.data() + first * channels;
            const float* to = samples.data() + std::min<qint64>(first + perPeak, read) * channels;
            // Written out so that the compiler keeps it branch-free (min and max in
            // vector registers): this loop is most of a WAV lane's time.
            float low = *from;
            float high = *from;
            for (const float* sample = from; sample != to; ++sample) {
                low = std::min(low, *sample);
                high = std::max(high, *sample);
            }
            peaks.append(low, high);
        }
        if (sincePublished.elapsed() >= progressMs) {
            peaks.publish();
            if (progress)
                progress();
            sincePublished.restart();
        }
    }
    if (stop.stop_requested())
        return false;
    peaks.finish();
    if (progress)
        progress();
    return whole;
}

} // namespace velmo
