// Seconds per 7.8-s segment of one htdemucs_ft sub-model's network on OpenVINO, and
// how fast a cancel stops a run; how long compiling a network takes without and with
// OpenVINO's cache, and how fast a cancel stops a preparation. Prints "NAME: value" lines.
//
//   velmo_nativenetbench TORCH_HOME NETWORKS_DIR
//
// Prepares the networks into NETWORKS_DIR first when they are not there (minutes).
#include "core/common/failure.h"
#include "native/modelpreparation.h"
#include "native/openvinonetwork.h"
#include "networkbenchmain.h"
#include "segmenttiming.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

using namespace velmo;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The longest time from cancel() to run() throwing, over cancels at spread moments.
double cancelMilliseconds(SegmentNetwork& network, double runSeconds)
{
    SegmentBuffers buffers(network);
    double longest = 0;
    for (int i = 1; i <= 5; ++i) {
        network.reset();
        auto running = std::async(std::launch::async, [&] {
            try {
                buffers.run(network);
            } catch (const CancelledByUser&) {
                return Clock::now();
            }
            return Clock::time_point{}; // finished before the cancel
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds * i / 7));
        const auto cancelled = Clock::now();
        network.cancel();
        const auto stopped = running.get();
        if (stopped != Clock::time_point{})
            longest = std::max(longest, seconds(stopped - cancelled) * 1000);
    }
    network.reset();
    return longest;
}

// Seconds to compile `file` with an empty compiled cache, then with the cache filled.
std::pair<double, double> compileSeconds(const QString& file)
{
    QTemporaryDir cache;
    std::pair<double, double> times;
    for (double* time : {&times.first, &times.second}) {
        const auto start = Clock::now();
        OpenVinoNetwork network(file, {0, OpenVinoNetwork::Precision::F32, cache.path()});
        *time = seconds(Clock::now() - start);
    }
    return times;
}

// Milliseconds from the stop to prepare() throwing, the export of the first sub-model
// a second under way.
double prepareCancelMilliseconds(const QString& torchHome)
{
    QTemporaryDir cache;
    ModelPreparation preparation({torchHome, cache.path()});
    std::stop_source stop;
    std::promise<void> exporting;
    auto preparing = std::async(std::launch::async, [&] {
        try {
            preparation.prepare(
                [&, first = true](int, int) mutable {
                    if (std::exchange(first, false))
                        exporting.set_value();
                },
                stop.get_token());
        } catch (const CancelledByUser&) {
            return Clock::now();
        }
        return Clock::time_point{};
    });
    exporting.get_future().wait();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto cancelled = Clock::now();
    stop.request_stop();
    return seconds(preparing.get() - cancelled) * 1000;
}

} // namespace

int main(int argc, char** argv)
{
    return runNetworkBench(argc, argv, "velmo_nativenetbench", [](const BenchNetwork& bench) {
        const auto measure = [&](const char* name, OpenVinoNetwork::Precision precision, int useThreads) {
            OpenVinoNetwork network(bench.file, {useThreads, precision, bench.compiledCacheDir});
            std::printf("%s: %.3f\n", name, secondsPerSegment(network, 5));
            std::fflush(stdout);
        };
        OpenVinoNetwork f32(bench.file, {bench.threads, OpenVinoNetwork::Precision::F32, bench.compiledCacheDir});
        const double f32Seconds = secondsPerSegment(f32, 5);
        std::printf("native_f32_segment_seconds: %.3f\n", f32Seconds);
        std::printf("native_cancel_ms: %.1f\n", cancelMilliseconds(f32, f32Seconds));
        std::fflush(stdout);
        if (bench.threads > 1)
            measure("native_f32_1thread_segment_seconds", OpenVinoNetwork::Precision::F32, 1);
        if (OpenVinoNetwork::cpuSupportsBf16())
            measure("native_bf16_segment_seconds", OpenVinoNetwork::Precision::Bf16, bench.threads);
        const auto [cold, warm] = compileSeconds(bench.file);
        std::printf("native_compile_seconds: %.2f\nnative_cached_compile_seconds: %.2f\n", cold, warm);
        std::printf("native_prepare_cancel_ms: %.1f\n", prepareCancelMilliseconds(bench.torchHome));
    });
}
