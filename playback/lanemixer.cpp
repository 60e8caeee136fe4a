/*
 * Sums the lanes of the ring's blocks into stereo output. restart() sets the generation and
 * position, prime() tells whether there is something to start with, and each mix() then takes
 * blocks through nextBlock() and gives back those it has used up. Position, end and silence counts
 * are atomics, so other threads can read them during the mix.
 */
#include "playback/lanemixer.h"

#include <algorithm>
#include <cstring>

namespace velmo {

LaneMixer::LaneMixer(BlockRing& ring, qint64 length)
    : m_ring(ring), m_length(length), m_targetGains(new std::atomic<float>[size_t(ring.lanes())]),
      m_gains(size_t(ring.lanes()), 1.0f)
{
    for (int lane = 0; lane < ring.lanes(); ++lane)
        m_targetGains[size_t(lane)].store(1.0f, std::memory_order_relaxed);
}

void LaneMixer::setGain(int lane, float gain)
{
    if (lane >= 0 && lane < m_ring.lanes())
        m_targetGains[size_t(lane)].store(gain, std::memory_order_relaxed);
}

void LaneMixer::restart(quint64 generation, qint64 frame)
{
    m_generation = generation;
    m_offset = 0;
    m_position.store(std::clamp<qint64>(frame, 0, m_length), std::memory_order_release);
    m_atEnd.store(false, std::memory_order_release);
    m_silent.store(0, std::memory_order_release);
    // A fresh start takes the gains as they are now, without a ramp.
    for (int lane = 0; lane < m_ring.lanes(); ++lane)
        m_gains[size_t(lane)] = m_targetGains[size_t(lane)].load(std::memory_order_relaxed);
}

const MixBlock* LaneMixer::nextBlock()
{
    while (const MixBlock* block = m_ring.readable()) {
        if (block->generation == m_generation)
            return block;
        // A block from before the last seek is given back unheard, so a seek needs no emptying of
        // the ring by the producer.
        m_ring.release();
    }
    return nullptr;
}

bool LaneMixer::prime()
{
    return position() >= m_length || nextBlock() != nullptr;
}

qint64 LaneMixer::mix(float* out, qint64 frames)
{
    std::memset(out, 0, sizeof(float) * 2 * size_t(frames));
    qint64 position = m_position.load(std::memory_order_relaxed);
    qint64 done = 0;
    const int lanes = m_ring.lanes();
    while (done < frames) {
        const MixBlock* block = nextBlock();
        if (!block)
            break;
        if (m_offset == 0)
            position = block->start;
        // With 2000 frames of a 2048-frame block used and 512 wanted, this pass mixes 48 and the
        // next takes 464 from the following block.
        const int n = int(std::min<qint64>(block->frames - m_offset, frames - done));
        for (int lane = 0; lane < lanes; ++lane) {
            const float target = m_targetGains[size_t(lane)].load(std::memory_order_relaxed);
            const float from = m_gains[size_t(lane)];
            if (from == 0.0f && target == 0.0f)
                continue;
            const float* in = m_ring.lane(*block, lane) + 2 * size_t(m_offset);
            float* into = out + 2 * done;
            if (from == target) {
                for (int i = 0; i < 2 * n; ++i)
                    into[i] += from * in[i];
            } else {
                // The ramp spans this pass's n frames and ends exactly on the target: from 1 to 0
                // over 4 frames gives 0.75, 0.5, 0.25, 0.
                const float step = (target - from) / float(n);
                for (int i = 0; i < n; ++i) {
                    const float gain = from + step * float(i + 1);
                    into[2 * i] += gain * in[2 * i];
                    into[2 * i + 1] += gain * in[2 * i + 1];
                }
            }
            m_gains[size_t(lane)] = target;
        }
        m_offset += n;
        done += n;
        position += n;
        if (m_offset == block->frames) {
            m_ring.release();
            m_offset = 0;
        }
    }
    // Clamped only after all lanes are summed, since several lanes together can exceed full scale.
    for (qint64 i = 0; i < 2 * done; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    m_position.store(position, std::memory_order_release);
    // Running out of blocks means the end only if the position has reached the length. Otherwise
    // the full count is returned, with the zeros from the memset as the rest, and the position
    // counts only the frames really mixed.
    if (done < frames) {
        if (position >= m_length) {
            m_atEnd.store(true, std::memory_order_release);
            return done;
        }
        // The stream is behind: silence, and the song waits for it.
        m_silent.fetch_add(frames - done, std::memory_order_acq_rel);
        m_starved.fetch_add(1, std::memory_order_acq_rel);
        return frames;
    }
    return done;
}

} // namespace velmo
