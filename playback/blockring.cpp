/*
 * Passes blocks from one producer to one consumer through two counters that only grow. A counter
 * modulo the block count picks the slot, and their difference is the number of filled slots.
 */
#include "playback/blockring.h"

#include <algorithm>

namespace velmo {

BlockRing::BlockRing(int blocks, int lanes, int capacityFrames)
    : m_lanes(std::max(lanes, 0)), m_capacity(std::max(capacityFrames, 1)), m_blocks(size_t(std::max(blocks, 2)))
{
    for (MixBlock& block : m_blocks)
        block.samples.assign(size_t(m_lanes) * 2 * size_t(m_capacity), 0.0f);
}

MixBlock* BlockRing::writable()
{
    const quint64 written = m_written.load(std::memory_order_relaxed);
    // The acquire pairs with release(), so the consumer is done with a slot before it is refilled.
    // With 48 blocks, 50 written and 2 read is full; a third release frees slot 50 % 48 = 2.
    if (written - m_read.load(std::memory_order_acquire) >= m_blocks.size())
        return nullptr;
    return &m_blocks[written % m_blocks.size()];
}

void BlockRing::commit()
{
    m_written.fetch_add(1, std::memory_order_release);
}

const MixBlock* BlockRing::readable() const
{
    const quint64 read = m_read.load(std::memory_order_relaxed);
    if (m_written.load(std::memory_order_acquire) == read)
        return nullptr;
    return &m_blocks[read % m_blocks.size()];
}

void BlockRing::release()
{
    m_read.fetch_add(1, std::memory_order_release);
}

int BlockRing::queued() const
{
    return int(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
}

} // namespace velmo
