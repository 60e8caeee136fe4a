#pragma once

#include <QByteArray>

#include <cstddef>

namespace velmo {

// Frames of ffmpeg's raw 32-bit float output (f32le, interleaved, `channels`
// samples a frame) as they arrive from a pipe in pieces of any length, handed
// out as stereo: mono doubled, beyond two channels the first two kept
// (demucs's convert_audio_channels). The bytes of an incomplete frame wait for
// the next piece.
class PcmFrames {
public:
    // `channels` must be at least 1.
    explicit PcmFrames(int channels = 1);

    void append(const QByteArray& bytes);
    // Complete frames waiting to be taken.
    std::size_t wholeFrames() const;
    // Moves up to `frames` complete frames into `interleaved` (left, right,
    // left, ...); returns how many.
    std::size_t takeStereo(float* interleaved, std::size_t frames);

private:
    qsizetype m_channels;
    QByteArray m_pending;
};

} // namespace velmo
