#pragma once

#include "native/segmentnetwork.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmo {

// Where the native engine's networks come from: OpenVINO's, compiled from the prepared
// files (OpenVinoNetworkSource), or stand-ins for a test that must make a network
// misbehave on demand.
//
// Threads: the engine's worker.
class NetworkSource {
public:
    virtual ~NetworkSource() = default;
    // Whether the processor computes in bfloat16 natively (a request for bf16 is
    // ignored elsewhere).
    virtual bool hasBf16() const = 0;
    // The runtime and the processor a bf16 verdict holds for, as a short key.
    virtual QString machineKey() const = 0;
    // The networks of `files`, in their order, each in the precision at its position:
    // the one at `compiledNow` (the last when -1) compiled now, the others when their
    // first run comes (see OpenVinoNetwork::bag). Throws NetworkUnavailable when one
    // will not compile.
    virtual std::vector<std::unique_ptr<SegmentNetwork>>
    make(const QStringList& files, const std::vector<NetworkPrecision>& precisions, int compiledNow = -1) = 0;
};

} // namespace velmo
