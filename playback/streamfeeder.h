#pragma once

#include "playback/blockring.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace velmo {

// Reads every lane of a song in lockstep into the ring, ahead of the mixer, on a
// thread of its own: each block holds the same frames of every lane, and a lane
// that is shorter, cannot be opened or cannot be read on gives silence there. A
// seek (from any thread) starts a new generation at its frame; the mixer drops
// blocks of earlier ones. `laneFailed` is called on the stream's thread when a
// lane's file stops giving the frames it announced.
class StreamFeeder final {
public:
    StreamFeeder(const QStringList& paths, qint64 length, BlockRing& ring, std::function<void(int lane)> laneFailed);
    // Stops the stream's thread and waits for it.
    ~StreamFeeder();

    StreamFeeder(const StreamFeeder&) = delete;
    StreamFeeder& operator=(const StreamFeeder&) = delete;

    // From here on the stream reads from `frame`; returns the new generation.
    quint64 seek(qint64 frame);
    quint64 generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    void run(std::stop_token stop);

    const QStringList m_paths;
    const qint64 m_length;
    BlockRing& m_ring;
    std::function<void(int)> m_laneFailed;
    std::atomic<qint64> m_seekFrame{0};
    std::atomic<quint64> m_generation{1};
    std::jthread m_thread; // last: started once everything above exists
};

} // namespace velmo
