#pragma once

#include <QtGlobal>

#include <atomic>
#include <vector>

namespace velmo {

// What a lane's waveform is drawn from: the lowest and the highest sample of
// each block of `framesPerPeak()` frames, over all of its channels, from the
// start of the file. One worker appends (append, then finish); any thread reads
// the peaks published so far while it does, so a view draws the waveform as it
// grows and never the samples themselves. The storage is allocated once, for the
// length the file announced; a file that yields more is cut there.
class LanePeaks final {
public:
    LanePeaks(qint64 frames, int framesPerPeak);

    LanePeaks(const LanePeaks&) = delete;
    LanePeaks& operator=(const LanePeaks&) = delete;

    qint64 frames() const { return m_frames; }
    int framesPerPeak() const { return m_framesPerPeak; }
    // How many peaks the whole file has.
    qsizetype size() const { return qsizetype(m_low.size()); }
    // How many are published: the first ready() peaks may be read.
    qsizetype ready() const { return m_ready.load(std::memory_order_acquire); }
    // Whether the worker is done: no more peaks will come.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

    // The lowest and highest sample over peaks [from, to), of those published;
    // {0, 0} when none of them is.
    struct Span {
        float low = 0.0f;
        float high = 0.0f;
    };
    Span span(qsizetype from, qsizetype to) const;

    // The worker's side. `publish` makes the peaks appended so far readable.
    void append(float low, float high);
    void publish();
    void finish();

private:
    qint64 m_frames;
    int m_framesPerPeak;
    std::vector<float> m_low;
    std::vector<float> m_high;
    qsizetype m_written = 0; // the worker's own count
    std::atomic<qsizetype> m_ready{0};
    std::atomic<bool> m_finished{false};
};

} // namespace velmo
