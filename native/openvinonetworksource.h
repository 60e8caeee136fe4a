#pragma once

#include "native/networksource.h"
#include "native/openvinonetwork.h"

namespace velmo {

// The networks on OpenVINO's CPU plugin, each compiled with `options` in its own precision.
class OpenVinoNetworkSource final : public NetworkSource {
public:
    explicit OpenVinoNetworkSource(OpenVinoNetwork::Options options) : m_options(std::move(options)) {}

    bool hasBf16() const override { return OpenVinoNetwork::cpuSupportsBf16(); }
    QString machineKey() const override { return OpenVinoNetwork::machineKey(); }
    std::vector<std::unique_ptr<SegmentNetwork>>
    make(const QStringList& files, const std::vector<NetworkPrecision>& precisions, int compiledNow = -1) override
    {
        return OpenVinoNetwork::bag(files, m_options, precisions, compiledNow);
    }

private:
    OpenVinoNetwork::Options m_options;
};

} // namespace velmo
