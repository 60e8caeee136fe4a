#pragma once

#include "playback/blockring.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

namespace velmo {

// The live mix, in the sound output's pull callback: the lanes of each block, each
// with its gain, summed into one stereo stream. It only mixes what the stream has
// already read: no lock, no allocation, no file. A gain that changes is ramped
// across one callback's frames, so solo and mute never click. Where the stream
// has not caught up, the callback gets silence and the song does not move on.
//
// The gains are set from any thread; everything else is the audio thread's.
class LaneMixer final {
public:
    LaneMixer(BlockRing& ring, qint64 length);

    void setGain(int lane, float gain);

    // The output starts afresh: from here on only blocks of `generation` count,
    // from `frame`. While the output is stopped.
    void restart(quint64 generation, qint64 frame);
    // Drops what earlier generations left in the ring and answers whether the
    // stream has read the start of the current one (or the song has no more to
    // give): the output may start without a gap. While the output is stopped.
    bool prime();
    // Writes `frames` stereo frames to `out`; fewer only at the song's end, whose
    // last call returns 0.
    qint64 mix(float* out, qint64 frames);

    // The next frame of the song to be mixed.
    qint64 position() const { return m_position.load(std::memory_order_acquire); }
    bool atEnd() const { return m_atEnd.load(std::memory_order_acquire); }
    qint64 length() const { return m_length; }
    // Frames of silence given for want of blocks since restart.
    qint64 silentFrames() const { return m_silent.load(std::memory_order_acquire); }
    // Callbacks that found the stream behind, ever.
    quint64 starvedCallbacks() const { return m_starved.load(std::memory_order_acquire); }

private:
    // The current generation's next block, dropping older ones; null when none.
    const MixBlock* nextBlock();

    BlockRing& m_ring;
    const qint64 m_length;
    std::unique_ptr<std::atomic<float>[]> m_targetGains;
    std::vector<float> m_gains; // as last mixed; the audio thread's
    quint64 m_generation = 0;
    int m_offset = 0; // frames of the ring's front block already mixed
    std::atomic<qint64> m_position{0};
    std::atomic<bool> m_atEnd{false};
    std::atomic<qint64> m_silent{0};
    std::atomic<quint64> m_starved{0};
};

} // namespace velmo
