// How much of the machine's arithmetic the native engine's f32 network uses: its
// GFLOP/s on one 7.8-s segment at full size against the machine's sgemm (OpenBLAS's) and
// OpenVINO's own on one large MatMul, the processor it ran on, and where the network's
// time goes by layer type.
// Prints "NAME: value" lines.
//
//   velmo_networkgflopsbench TORCH_HOME NETWORKS_DIR
//
// Prepares the networks into NETWORKS_DIR first when they are not there (minutes).
#include "blassgemm.h"
#include "cpufeatures.h"
#include "matmulgflops.h"
#include "native/openvinonetwork.h"
#include "networkbenchmain.h"
#include "networkflops.h"
#include "networkprofile.h"
#include "segmenttiming.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace velmo;

namespace {

// Large enough that a product runs at the kernel's speed rather than its set-up's.
constexpr int kSgemmSize = 4096;

void printProfile(const NetworkProfile& profile)
{
    double total = 0;
    for (const auto& entry : profile.groupMs)
        total += entry.second;
    std::printf("native_profile_total_ms: %.1f\n", total);
    for (const char* group :
         {"attention", "linear", "convolutions", "transposed", "normalisation", "elementwise", "reorders", "other"}) {
        const auto found = profile.groupMs.find(group);
        const double ms = found == profile.groupMs.end() ? 0.0 : found->second;
        std::printf("native_profile_%s_percent: %.1f\n", group, total > 0 ? 100 * ms / total : 0.0);
    }
    std::vector<std::pair<double, std::string>> types;
    for (const auto& [type, ms] : profile.typeMs)
        types.emplace_back(ms, type);
    std::sort(types.rbegin(), types.rend());
    for (const auto& [ms, type] : types)
        std::printf("native_profile_type_%s_ms: %.1f\n", type.c_str(), ms);
    std::printf("native_attention_fused: %d\n", profile.attentionFused ? 1 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    return runNetworkBench(argc, argv, "velmo_networkgflopsbench", [](const BenchNetwork& bench) {
        std::printf("native_cpu: %s\nnative_threads: %d\n", cpuDescription().c_str(), bench.threads);
        ov::Core core;
        const std::shared_ptr<const ov::Model> model = core.read_model(bench.file.toStdString());
        const double flops = networkFlops(*model);
        double seconds = 0;
        {
            OpenVinoNetwork network(bench.file,
                                    {bench.threads, OpenVinoNetwork::Precision::F32, bench.compiledCacheDir});
            seconds = secondsPerSegment(network, 5);
        }
        const double networkGflops = flops / seconds / 1e9;
        const double sgemmGflops = blasSgemmGflops(kSgemmSize, bench.threads);
        const double matmulGflopsOpenVino = matmulGflops(core, kSgemmSize, bench.threads);
        std::printf("native_network_gflop_per_segment: %.1f\nnative_network_segment_seconds: %.3f\n", flops / 1e9,
                    seconds);
        std::printf("native_network_gflops: %.1f\nnative_sgemm_gflops: %.1f\nnative_network_sgemm_fraction: %.3f\n",
                    networkGflops, sgemmGflops, networkGflops / sgemmGflops);
        std::printf("native_openvino_matmul_gflops: %.1f\n", matmulGflopsOpenVino);
        std::fflush(stdout);
        printProfile(profileNetwork(core, model, bench.threads));
    });
}
