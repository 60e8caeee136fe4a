#pragma once

#include <QtGlobal>

#include <atomic>
#include <vector>

namespace velmo {

// A stretch of the song in every lane: frames [start, start + frames) of each
// lane, read at the same positions, so that what is mixed from one block is in
// step by construction.
struct MixBlock {
    qint64 start = 0;
    quint64 generation = 0; // the seek that it was read after
    int frames = 0;
    std::vector<float> samples; // lane l's stereo frames from l * 2 * capacity
};

// The blocks between the stream, which reads the lanes, and the mixer in the
// audio callback: one producer, one consumer, no lock. Every block is made once,
// at its full size, so neither side allocates while the song plays.
class BlockRing final {
public:
    BlockRing(int blocks, int lanes, int capacityFrames);

    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    int lanes() const { return m_lanes; }
    int capacityFrames() const { return m_capacity; }
    int blocks() const { return int(m_blocks.size()); }

    // The producer's side: the next free block, or null while all are full; commit
    // hands it over.
    MixBlock* writable();
    void commit();
    // The consumer's side: the oldest block, or null while none is there; release
    // gives it back.
    const MixBlock* readable() const;
    void release();
    // How many blocks wait to be mixed.
    int queued() const;

    const float* lane(const MixBlock& block, int lane) const
    {
        return block.samples.data() + size_t(lane) * 2 * size_t(m_capacity);
    }
    float* lane(MixBlock& block, int lane) { return block.samples.data() + size_t(lane) * 2 * size_t(m_capacity); }

private:
    int m_lanes;
    int m_capacity;
    std::vector<MixBlock> m_blocks;
    std::atomic<quint64> m_written{0}; // blocks committed, ever
    std::atomic<quint64> m_read{0};    // blocks released, ever
};

} // namespace velmo
