#pragma once

#include "core/common/failure.h"
#include "native/segmentnetwork.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmo {

// A network that would not compile or load (a file gone bad, OpenVINO refusing it, a
// network of another shape than promised).
class NetworkUnavailable : public Failure {
public:
    using Failure::Failure;
};

// A sub-model's network (a file prepared by ModelPreparation) compiled by OpenVINO for
// the CPU, with one inference request per stream: up to `streams` run()s compute at
// once, on threads of their callers. run() hands OpenVINO the caller's buffers as
// they are, inputs and outputs alike, so no segment is copied on our side.
//
// release() drops the compiled network and its buffers (about 0.9 GB at full size,
// f32); the next run() compiles it again, from OpenVINO's cache when there is one
// (under half a second). A cancel() stops that compile's wait at once; the compile
// itself ends on its own thread and is kept for the next run.
//
// Thread ownership: run() from up to concurrentRuns() threads at once; reset() and
// release() from one thread while no run() is in progress; cancel() from any thread,
// at any time.
class OpenVinoNetwork final : public SegmentNetwork {
public:
    // F32 is asked for explicitly: on a CPU with AMX or AVX512-BF16 OpenVINO would pick
    // bf16 by itself.
    using Precision = NetworkPrecision;
    struct Options {
        // Intra-op threads; 0 leaves the choice to OpenVINO (one per physical core).
        int threads = 0;
        Precision precision = Precision::F32;
        // Where OpenVINO keeps the compiled form, so a later start skips compiling
        // (~3 s per sub-model); empty for none.
        QString cacheDir;
        // Segments computed side by side, each on its share of the threads; 0 for
        // defaultStreams().
        int streams = 0;
    };

    // Compiles (or loads from the cache) the network in `onnxPath`. Throws
    // NetworkUnavailable when the file cannot be read or compiled or its inputs and
    // outputs are not those of a segment network, and Failure for Bf16 on a CPU without
    // bf16 (see cpuSupportsBf16()).
    OpenVinoNetwork(const QString& onnxPath, const Options& options);
    // A network compiled only by its first run, which promises `sameShapeAs`'s shapes
    // (the bag's networks are one graph with four sets of weights): that run throws
    // NetworkUnavailable when the file does not keep the promise or will not compile.
    OpenVinoNetwork(const QString& onnxPath, const Options& options, const OpenVinoNetwork& sameShapeAs);
    ~OpenVinoNetwork() override;

    OpenVinoNetwork(const OpenVinoNetwork&) = delete;
    OpenVinoNetwork& operator=(const OpenVinoNetwork&) = delete;

    static bool cpuSupportsBf16();
    // This OpenVINO and this processor, as a short key: what a bf16 verdict holds for.
    static QString machineKey();
    // One stream. On a 15-vCPU AMD EPYC (Zen 3) two streams of 7 and 8 threads went
    // through 1.25 to 1.6 times as many segments as one of 15 while other programs
    // kept the processor busy (a stream waits less for its slowest thread), but no
    // more on an idle machine: a 20-s clip took 40.4 s with two, 39.7 s with one, and
    // each stream adds its activations (the batch's peak from 1.1 to 1.6 GB); with the
    // networks' normalisations summed on every thread, 18.9 s with two, 22.1 s with
    // three and 18.0 s with one. On a 2-core EPYC two streams of one thread each saved
    // 2.5 % of a whole run (45.2 s against 46.1 s, paired runs of an 8-s clip) for
    // 355 MB more (1.22 GB against 0.87).
    static int defaultStreams();

    // The bag's networks as the separator takes them: the last (the one it starts
    // with) compiled now, which throws as the constructor does; the others, one graph
    // with other weights, compiled by their first run (the promising constructor).
    // `precisions`, when given, holds each network's own precision in place of the
    // options' one; `compiledNow`, when not -1, the network compiled now in place of the last.
    static std::vector<std::unique_ptr<SegmentNetwork>> bag(const QStringList& files, const Options& options,
                                                            const std::vector<Precision>& precisions = {},
                                                            int compiledNow = -1);

    std::size_t samples() const override;
    std::size_t frames() const override;
    std::size_t sources() const override;
    std::size_t concurrentRuns() const override;
    void run(const float* mix, const float* mag, float* spectrum, float* wave) override;
    // The precision OpenVINO compiled the network in, as it reports it (compiling it
    // first when a release() gave it back). Throws as run() does.
    Precision compiledPrecision();
    void cancel() override;
    void reset() override;
    void release() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmo
