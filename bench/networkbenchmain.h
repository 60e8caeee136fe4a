#pragma once

#include <QString>

#include <functional>

namespace velmo {

// What a network benchmark measures: the network of the bag's first sub-model,
// prepared from the checkpoints of a model cache.
struct BenchNetwork {
    QString torchHome;        // the model cache
    QString file;             // the prepared network
    QString compiledCacheDir; // where OpenVINO keeps the compiled networks
    int threads = 1;          // as the engine runs a network: one per logical CPU
};

// The main() of the network benchmark `program`, run as "program TORCH_HOME
// NETWORKS_DIR": prepares the networks into NETWORKS_DIR when they are not there
// (minutes, progress on stderr), then calls `measure`. Returns the exit code: 2 for a
// wrong command line, 1 when a Failure or OpenVINO's exception ends it.
int runNetworkBench(int argc, char** argv, const char* program,
                    const std::function<void(const BenchNetwork&)>& measure);

} // namespace velmo
