#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace velmo {

// HTDemucs's spectrogram of one segment and its inverse, on FFTW: n_fft 4096,
// hop 1024, a periodic Hann window, "normalized" scaling (1/sqrt(n_fft) forward),
// complex as channels.
//
// forward() is HTDemucs._spec then _magnitude: the segment reflect-padded by
// 1536 samples on the left and up to a whole number of hops plus 1536 on the
// right, torch.stft centred, the last bin and the first two and last two frames
// dropped, so that frame f starts at sample f * 1024 - 1536. inverse() is
// _mask then _ispec for one source: a zero last bin and two zero frames on each
// side put back, torch.istft (windowed overlap-add over the window's squared
// overlap-add), and the segment cut out again.
//
// Layouts: a wave is [2][samples]; a spectrum [4][2048][frames] with channel
// 2c + 0 the real and 2c + 1 the imaginary part of audio channel c. One object
// serves one thread at a time; it transforms the two channels on two threads.
class SegmentStft {
public:
    explicit SegmentStft(std::size_t samples);
    ~SegmentStft();
    SegmentStft(const SegmentStft&) = delete;
    SegmentStft& operator=(const SegmentStft&) = delete;

    std::size_t samples() const { return m_samples; }
    std::size_t frames() const { return m_frames; }
    static constexpr std::size_t FFT_SIZE = 4096;
    static constexpr std::size_t HOP = 1024;
    static constexpr std::size_t BINS = 2048;

    void forward(const float* wave, float* spectrum);
    void inverse(const float* spectrum, float* wave);

private:
    struct Plans;
    void forwardChannel(std::ptrdiff_t c, Plans& plans, const float* wave, float* spectrum) const;
    void inverseChannel(std::ptrdiff_t c, Plans& plans, const float* spectrum, float* wave) const;

    std::size_t m_samples;
    std::size_t m_frames;
    std::vector<float> m_window;
    std::vector<float> m_envelope; // the window's squared overlap-add over the kept samples
    std::array<Plans*, 2> m_plans; // one workspace per audio channel
};

} // namespace velmo
