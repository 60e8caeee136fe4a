/*
 * Turns the lanes' files into a run of ring blocks, all lanes advancing by the same frames from
 * one shared position. seek() only posts a frame and a new generation number; the loop in run()
 * picks them up between blocks and stamps both into the blocks that follow. A block already being
 * filled when a seek arrives is therefore finished under the old number. The thread idles at the
 * end of the song instead of returning, so a later seek can start it again.
 */
#include "playback/streamfeeder.h"

#include "playback/lanefile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace velmo {

StreamFeeder::StreamFeeder(const QStringList& paths, qint64 length, BlockRing& ring,
                           std::function<void(int lane)> laneFailed)
    : m_paths(paths), m_length(length), m_ring(ring), m_laneFailed(std::move(laneFailed)),
      m_thread([this](std::stop_token stop) { run(stop); })
{
}

StreamFeeder::~StreamFeeder()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

quint64 StreamFeeder::seek(qint64 frame)
{
    // The frame goes in before the number is raised: run() loads the number with acquire, so once
    // it sees the new one it also sees this frame.
    m_seekFrame.store(std::clamp<qint64>(frame, 0, m_length), std::memory_order_relaxed);
    // fetch_add gives the old value, hence the + 1: the first seek raises 1 to 2 and returns 2.
    return m_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void StreamFeeder::run(std::stop_token stop)
{
    using namespace std::chrono_literals;
    // Every lane index below must be valid both in the paths and in the ring's blocks.
    const int lanes = std::min(int(m_paths.size()), m_ring.lanes());
    std::vector<std::unique_ptr<LaneFile>> files;
    std::vector<bool> failed(size_t(lanes), false);
    for (int lane = 0; lane < lanes; ++lane) {
        files.push_back(std::make_unique<LaneFile>(m_paths.at(lane)));
        failed[size_t(lane)] = !files.back()->ok();
    }

    quint64 generation = 0; // none read yet: the first pass seeks to the start
    qint64 position = 0;
    while (!stop.stop_requested()) {
        const quint64 wanted = m_generation.load(std::memory_order_acquire);
        if (wanted != generation) {
            generation = wanted;
            position = m_seekFrame.load(std::memory_order_relaxed);
            for (int lane = 0; lane < lanes; ++lane)
                if (!failed[size_t(lane)] && position < files[size_t(lane)]->frames())
                    files[size_t(lane)]->seek(position);
        }
        MixBlock* block = position < m_length ? m_ring.writable() : nullptr;
        if (!block) {
            // Full, or at the end: the mixer frees a block every few milliseconds.
            std::this_thread::sleep_for(2ms);
            continue;
        }
        // With a capacity of 1024 and a length of 2500, the blocks hold 1024, 1024 and 452 frames.
        const int frames = int(std::min<qint64>(m_ring.capacityFrames(), m_length - position));
        block->start = position;
        block->generation = generation;
        block->frames = frames;
        for (int lane = 0; lane < lanes; ++lane) {
            float* out = m_ring.lane(*block, lane);
            LaneFile& file = *files[size_t(lane)];
            qint64 got = 0;
            if (!failed[size_t(lane)] && position < file.frames()) {
                // Only frames up to the file's own end are expected, so a lane shorter than the
                // song is not taken for a failed one.
                const qint64 expected = std::min<qint64>(frames, file.frames() - position);
                while (got < expected) {
                    const qint64 read = file.readStereo(out + 2 * got, expected - got);
                    if (read <= 0)
                        break;
                    got += read;
                }
                if (got < expected) {
                    // Cut short or rewritten under us: silent from here on, and said so.
                    failed[size_t(lane)] = true;
                    if (m_laneFailed)
                        m_laneFailed(lane);
                }
            }
            // Fills whatever was not read: with 300 of 1024 frames got, 724 stereo frames are
            // zeroed from out + 600.
            std::memset(out + 2 * got, 0, sizeof(float) * 2 * size_t(frames - got));
        }
        m_ring.commit();
        position += frames;
    }
}

} // namespace velmo
