#include "playback/peakscan.h"

#include "playback/lanefile.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace velmo {

namespace {

constexpr qsizetype kSketchPeaks = 2048;
constexpr qsizetype kPeaksPerSketchPeak = 16;
// The sketch's first round: 256 entries across the lane, enough to see the song's
// shape after an eighth of the sketch's time; then 512, 1,024 and 2,048.
constexpr qsizetype kFirstSketchStride = 8;

// The lowest and highest of the samples [from, to), not empty. Written out so that
// the compiler keeps it branch-free (min and max in vector registers): this loop
// is most of a WAV lane's time.
LanePeaks::Span extremes(const float* from, const float* to)
{
    float low = *from;
    float high = *from;
    for (const float* sample = from; sample != to; ++sample) {
        low = std::min(low, *sample);
        high = std::max(high, *sample);
    }
    return {low, high};
}

} // namespace

qsizetype sketchSizeFor(qint64 frames)
{
    return frames >= qint64(kSketchPeaks) * kPeaksPerSketchPeak * kFramesPerPeak ? kSketchPeaks : 0;
}

bool computePeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress,
                  int progressMs)
{
    if (peaks.sketchSize() > 0) {
        // A file that cannot be read somewhere has no more sketch; the exact pass says how far it goes.
        sketchPeaks(file, peaks, stop, progress);
        if (stop.stop_requested() || !file.seek(0))
            return false;
    }
    return scanPeaks(file, peaks, stop, progress, progressMs);
}

bool sketchPeaks(LaneFile& file, LanePeaks& peaks, std::stop_token stop, const std::function<void()>& progress)
{
    const int channels = file.channels();
    const int perPeak = peaks.framesPerPeak();
    std::vector<float> samples(size_t(perPeak * channels));
    for (qsizetype stride = kFirstSketchStride; stride >= 1; stride /= 2) {
        // The first round reads every stride-th entry, each later one those halfway
        // between the last one's; in the file's order, so that every seek of a
        // round goes forward.
        const bool first = stride == kFirstSketchStride;
        for (qsizetype entry = first ? 0 : stride; entry < peaks.sketchSize(); entry += first ? stride : 2 * stride) {
            if (stop.stop_requested())
                return false;
            const qint64 frame = qint64(peaks.sketchPeak(entry)) * perPeak;
            if (!file.seek(frame))
                return false;
            const qint64 read = file.readInterleaved(samples.data(), std::min<qint64>(perPeak, peaks.frames() - frame));
            if (read <= 0)
                return false;
            const LanePeaks::Span peak = extremes(samples.data(), samples.data() + read * channels);
            peaks.setSketch(entry, peak.low, peak.high);
        }
        peaks.publishSketch(stride);
        if (progress)
            progress();
        // Sharper than the lane is drawn would only keep its exact peaks waiting.
        const qsizetype columns = peaks.columnsDrawn();
        if (columns > 0 && peaks.sketched() >= columns)
            break;
    }
    return true;
}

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
            const LanePeaks::Span peak = extremes(from, to);
            peaks.append(peak.low, peak.high);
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
