/*
 * Times a network on synthetic input: secondsPerSegment() fills one set of buffers and
 * medianSeconds() runs the network on them repeatedly, which keeps allocation and random
 * generation out of the measured time.
 */
#include "segmenttiming.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace velmo {

SegmentBuffers::SegmentBuffers(const SegmentNetwork& network)
    : mix(2 * network.samples()), mag(4 * 2048 * network.frames()), spectrum(4 * 2048 * network.frames()),
      wave(2 * network.samples())
{
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    // Both inputs draw from one generator in turn, so changing the order or size of mix also
    // changes mag.
    std::generate(mix.begin(), mix.end(), [&] { return normal(random); });
    std::generate(mag.begin(), mag.end(), [&] { return normal(random); });
}

void SegmentBuffers::run(SegmentNetwork& network)
{
    network.run(mix.data(), mag.data(), spectrum.data(), wave.data());
}

double medianSeconds(const std::function<void()>& run, int runs)
{
    using Clock = std::chrono::steady_clock;
    run();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. Five runs take index 2, the middle; four also take index 2, the
    // upper of the middle two.
    return times[times.size() / 2];
}

double secondsPerSegment(SegmentNetwork& network, int runs)
{
    SegmentBuffers buffers(network);
    return medianSeconds([&] { buffers.run(network); }, runs);
}

} // namespace velmo
