#pragma once

#include "native/networksource.h"
#include "scalingnetwork.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace velmo::test {

// Stand-ins for the bag's networks behind the engine's network source, for what real
// networks cannot be made to do on demand: sub-model k's network is ScalingNetwork(k),
// k the position of its file among the bag's files. In bf16 it computes the same as
// in f32 off by `bf16Error`; a network of `corruptPrecision` corrupts its `corruptRun`-th
// segment (the probe runs a network once, so a run past the first reaches only the
// separator's).
class StandInNetworkSource final : public NetworkSource {
public:
    explicit StandInNetworkSource(QStringList bagFiles) : m_bagFiles(std::move(bagFiles)) {}

    bool processorHasBf16 = true;
    float bf16Error = 1e-4F;
    int corruptModel = -1; // none
    int corruptRun = 0;
    NetworkPrecision corruptPrecision = NetworkPrecision::Bf16;
    // The first network made waits in its first run for cancel() (see stalled()).
    bool stallFirst = false;

    bool hasBf16() const override { return processorHasBf16; }
    QString machineKey() const override { return QStringLiteral("standin"); }
    std::vector<std::unique_ptr<SegmentNetwork>>
    make(const QStringList& files, const std::vector<NetworkPrecision>& precisions, int compiledNow = -1) override;

    // How many networks were made in each precision.
    int made(NetworkPrecision precision) const;
    // Blocks until the first network made waits in its run.
    void waitUntilStalled();

private:
    QStringList m_bagFiles;
    mutable std::mutex m_mutex;
    int m_made[2] = {0, 0};
    ScalingNetwork* m_stalling = nullptr; // owned by whoever holds it; alive while it stalls
    std::condition_variable m_madeOne;
};

} // namespace velmo::test
