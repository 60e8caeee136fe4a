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
//
// Before the exact peaks, a long file's worker may give a sketch: `sketchSize()`
// of its peaks, spaced evenly across the whole file, each standing for the peaks
// up to the next, so that the whole lane can be drawn long before the exact
// peaks reach its end. It sharpens in rounds: every `stride`-th entry first, then
// the ones between them, each round doubling the entries (sketched()), and no
// finer than the lane is drawn once its view has said how wide that is (each
// round costs as much as all before it). Where the exact peaks are in they are
// read; the sketch only stands in beyond them. finished() speaks of the exact
// peaks alone: a sketch is never the finished waveform, and no cache keeps one.
class LanePeaks final {
public:
    LanePeaks(qint64 frames, int framesPerPeak, qsizetype sketchSize = 0);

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

    // How many peaks the sketch has room for (none: 0), and how many of them are
    // published: every stride-th entry, evenly across the file.
    qsizetype sketchSize() const { return qsizetype(m_sketchLow.size()); }
    qsizetype sketched() const;
    // The peak that sketch entry `entry` is: it stands for the peaks from there
    // to the next published entry's.
    qsizetype sketchPeak(qsizetype entry) const;

    // The lowest and highest sample over peaks [from, to), of those published,
    // the sketch's beyond the exact ones; {0, 0} when none of them is.
    struct Span {
        float low = 0.0f;
        float high = 0.0f;
    };
    Span span(qsizetype from, qsizetype to) const;
    // Whether span() has all of the peaks before `to` to go by.
    bool covers(qsizetype to) const { return to <= ready() || sketched() > 0; }

    // The view's side: the columns of pixels it draws the lane in; 0 until it says.
    // A hint to the worker, not the peaks' data, hence settable on const peaks.
    void setColumnsDrawn(qsizetype columns) const { m_columnsDrawn.store(columns, std::memory_order_relaxed); }
    qsizetype columnsDrawn() const { return m_columnsDrawn.load(std::memory_order_relaxed); }

    // The worker's side. `publish` makes the peaks appended so far readable.
    void append(float low, float high);
    void publish();
    void finish();
    // A round of the sketch: every entry at a multiple of `stride` is set, then
    // published, each round with a smaller stride than the last; a published
    // entry is never set again, as readers may be reading it.
    void setSketch(qsizetype entry, float low, float high);
    void publishSketch(qsizetype stride);

private:
    qsizetype sketchStride() const { return m_sketchStride.load(std::memory_order_acquire); }
    // The last entry at a multiple of `stride` whose peak is at or before `peak`.
    qsizetype sketchEntryAt(qsizetype peak, qsizetype stride) const;

    qint64 m_frames;
    int m_framesPerPeak;
    std::vector<float> m_low;
    std::vector<float> m_high;
    qsizetype m_written = 0; // the worker's own count
    std::atomic<qsizetype> m_ready{0};
    std::atomic<bool> m_finished{false};
    std::vector<float> m_sketchLow;
    std::vector<float> m_sketchHigh;
    std::atomic<qsizetype> m_sketchStride{0}; // of the last round published; 0: none yet
    mutable std::atomic<qsizetype> m_columnsDrawn{0};
};

} // namespace velmo
