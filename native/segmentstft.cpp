#include "native/segmentstft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace velmo {

namespace {

// FFTW's planner is not reentrant; executing a plan is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr std::ptrdiff_t N_FFT = static_cast<std::ptrdiff_t>(SegmentStft::FFT_SIZE);
constexpr std::ptrdiff_t N_HOP = static_cast<std::ptrdiff_t>(SegmentStft::HOP);
constexpr std::ptrdiff_t N_BINS = static_cast<std::ptrdiff_t>(SegmentStft::BINS);
// _spec's own padding before torch.stft's centring: frame f starts here, relative to f * HOP.
constexpr std::ptrdiff_t LEAD = N_HOP / 2 * 3;
// Frames are transformed a block at a time, so that the spectrum's frame-minor
// layout is read and written a cache line at a time.
constexpr std::ptrdiff_t BLOCK = 16;
// A spectrum row per frame, padded so that every row keeps FFTW's SIMD alignment.
constexpr std::ptrdiff_t ROW = 2056;

} // namespace

struct SegmentStft::Plans {
    float* frames = nullptr;          // [BLOCK][N_FFT]
    fftwf_complex* spectra = nullptr; // [BLOCK][ROW]
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    Plans()
    {
        std::lock_guard lock(plannerMutex());
        frames = fftwf_alloc_real(static_cast<std::size_t>(BLOCK * N_FFT));
        spectra = fftwf_alloc_complex(static_cast<std::size_t>(BLOCK * ROW));
        const int n[] = {static_cast<int>(N_FFT)};
        // Estimated, not measured: a measured plan is chosen by timing, so two runs
        // could round differently, and a song must separate to the same bytes every
        // time its shift offsets are the same. The transforms are well under 1 % of
        // a segment's time either way.
        forward = fftwf_plan_many_dft_r2c(1, n, static_cast<int>(BLOCK), frames, nullptr, 1, static_cast<int>(N_FFT),
                                          spectra, nullptr, 1, static_cast<int>(ROW), FFTW_ESTIMATE);
        inverse = fftwf_plan_many_dft_c2r(1, n, static_cast<int>(BLOCK), spectra, nullptr, 1, static_cast<int>(ROW),
                                          frames, nullptr, 1, static_cast<int>(N_FFT), FFTW_ESTIMATE);
    }
    ~Plans()
    {
        std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(frames);
        fftwf_free(spectra);
    }
};

SegmentStft::SegmentStft(std::size_t samples)
    : m_samples(samples), m_frames((samples + SegmentStft::HOP - 1) / SegmentStft::HOP), m_window(N_FFT),
      m_envelope(samples), m_plans{new Plans, new Plans}
{
    // torch.hann_window(4096): periodic.
    for (std::ptrdiff_t i = 0; i < N_FFT; ++i)
        m_window[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / N_FFT));

    // torch.istft divides by the squared window's overlap-add over all frames,
    // the two zero frames on each side included. The inverse's frame g (of
    // frames + 4) starts at kept sample g * N_HOP - 2 * N_HOP - LEAD.
    const auto length = static_cast<std::ptrdiff_t>(samples);
    const auto allFrames = static_cast<std::ptrdiff_t>(m_frames) + 4;
    for (std::ptrdiff_t g = 0; g < allFrames; ++g) {
        const std::ptrdiff_t start = g * N_HOP - 2 * N_HOP - LEAD;
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, start); i < std::min(length, start + N_FFT); ++i) {
            const float w = m_window[static_cast<std::size_t>(i - start)];
            m_envelope[static_cast<std::size_t>(i)] += w * w;
        }
    }
}

SegmentStft::~SegmentStft()
{
    for (Plans* plans : m_plans)
        delete plans;
}

void SegmentStft::forward(const float* wave, float* spectrum)
{
    // The two channels are independent: one on a helper thread, one here.
    std::thread helper([&] { forwardChannel(1, *m_plans[1], wave, spectrum); });
    forwardChannel(0, *m_plans[0], wave, spectrum);
    helper.join();
}

void SegmentStft::inverse(const float* spectrum, float* wave)
{
    std::thread helper([&] { inverseChannel(1, *m_plans[1], spectrum, wave); });
    inverseChannel(0, *m_plans[0], spectrum, wave);
    helper.join();
}

void SegmentStft::forwardChannel(std::ptrdiff_t c, Plans& plans, const float* wave, float* spectrum) const
{
    const auto length = static_cast<std::ptrdiff_t>(m_samples);
    const auto frames = static_cast<std::ptrdiff_t>(m_frames);
    // torch.stft's normalized=True: frames scaled by 1/sqrt(n_fft).
    const float scale = 1.0F / std::sqrt(static_cast<float>(N_FFT));
    // pad1d's reflection, which never repeats the edge sample.
    auto reflected = [length](std::ptrdiff_t i) { return i < 0 ? -i : (i >= length ? 2 * (length - 1) - i : i); };

    const float* x = wave + c * length;
    float* re = spectrum + (2 * c) * N_BINS * frames;
    float* im = spectrum + (2 * c + 1) * N_BINS * frames;
    for (std::ptrdiff_t first = 0; first < frames; first += BLOCK) {
        const std::ptrdiff_t count = std::min(BLOCK, frames - first);
        for (std::ptrdiff_t b = 0; b < BLOCK; ++b) {
            float* frame = plans.frames + b * N_FFT;
            if (b >= count) {
                std::fill(frame, frame + N_FFT, 0.0F);
                continue;
            }
            const std::ptrdiff_t start = (first + b) * N_HOP - LEAD;
            if (start >= 0 && start + N_FFT <= length) {
                for (std::ptrdiff_t m = 0; m < N_FFT; ++m)
                    frame[m] = m_window[static_cast<std::size_t>(m)] * x[start + m];
            } else {
                for (std::ptrdiff_t m = 0; m < N_FFT; ++m)
                    frame[m] = m_window[static_cast<std::size_t>(m)] * x[reflected(start + m)];
            }
        }
        fftwf_execute(plans.forward);
        for (std::ptrdiff_t k = 0; k < N_BINS; ++k) {
            for (std::ptrdiff_t b = 0; b < count; ++b) {
                const fftwf_complex& z = plans.spectra[b * ROW + k];
                re[k * frames + first + b] = z[0] * scale;
                im[k * frames + first + b] = z[1] * scale;
            }
        }
    }
}

void SegmentStft::inverseChannel(std::ptrdiff_t c, Plans& plans, const float* spectrum, float* wave) const
{
    const auto length = static_cast<std::ptrdiff_t>(m_samples);
    const auto frames = static_cast<std::ptrdiff_t>(m_frames);
    // torch.istft's normalized=True undoes the forward scaling (times sqrt(n_fft)),
    // and its inverse transform divides by n_fft; FFTW's does not.
    const float scale = std::sqrt(static_cast<float>(N_FFT)) / static_cast<float>(N_FFT);

    const float* re = spectrum + (2 * c) * N_BINS * frames;
    const float* im = spectrum + (2 * c + 1) * N_BINS * frames;
    // The overlap-add builds up in place.
    float* out = wave + c * length;
    std::fill(out, out + length, 0.0F);
    for (std::ptrdiff_t first = 0; first < frames; first += BLOCK) {
        const std::ptrdiff_t count = std::min(BLOCK, frames - first);
        for (std::ptrdiff_t k = 0; k < N_BINS; ++k) {
            for (std::ptrdiff_t b = 0; b < count; ++b) {
                fftwf_complex& z = plans.spectra[b * ROW + k];
                z[0] = re[k * frames + first + b];
                z[1] = im[k * frames + first + b];
            }
        }
        for (std::ptrdiff_t b = 0; b < BLOCK; ++b) {
            // _ispec's zero last bin (and whole zero rows past the last frame).
            const std::ptrdiff_t from = b < count ? N_BINS : 0;
            for (std::ptrdiff_t k = from; k <= N_BINS; ++k) {
                plans.spectra[b * ROW + k][0] = 0.0F;
                plans.spectra[b * ROW + k][1] = 0.0F;
            }
        }
        fftwf_execute(plans.inverse);
        for (std::ptrdiff_t b = 0; b < count; ++b) {
            const float* frame = plans.frames + b * N_FFT;
            const std::ptrdiff_t start = (first + b) * N_HOP - LEAD;
            const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, -start);
            const std::ptrdiff_t to = std::min(N_FFT, length - start);
            for (std::ptrdiff_t m = from; m < to; ++m)
                out[start + m] += frame[m] * scale * m_window[static_cast<std::size_t>(m)];
        }
    }
    for (std::ptrdiff_t i = 0; i < length; ++i)
        out[i] /= m_envelope[static_cast<std::size_t>(i)];
}

} // namespace velmo
