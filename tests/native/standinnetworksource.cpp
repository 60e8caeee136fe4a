/*
 * Builds scaling networks that misbehave as the test has set up, and lets the test wait for one
 * that stalls. make() turns each file into a network numbered by the file's place in the bag, then
 * applies the error, corruption or stall. The counts and the stalled pointer are shared between
 * the engine's thread and the test's, so one mutex guards both.
 */
#include "standinnetworksource.h"

namespace velmo::test {

std::vector<std::unique_ptr<SegmentNetwork>> StandInNetworkSource::make(const QStringList& files,
                                                                        const std::vector<NetworkPrecision>& precisions,
                                                                        int /*compiledNow*/)
{
    std::vector<std::unique_ptr<SegmentNetwork>> networks;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const int model = static_cast<int>(m_bagFiles.indexOf(files.at(i)));
        // A list shorter than the files is padded with F32: four files and no precisions give four
        // F32 networks.
        const NetworkPrecision precision = static_cast<std::size_t>(i) < precisions.size()
                                               ? precisions[static_cast<std::size_t>(i)]
                                               : NetworkPrecision::F32;
        auto network = std::make_unique<ScalingNetwork>(model);
        if (precision == NetworkPrecision::Bf16)
            network->perturb(bf16Error);
        if (model == corruptModel && precision == corruptPrecision)
            network->corruptRun(corruptRun);
        std::lock_guard lock(m_mutex);
        // Asked before the count below goes up, so that zero still means no network was made.
        if (stallFirst && m_made[0] + m_made[1] == 0) {
            network->stallAtRun(1);
            m_stalling = network.get();
            m_madeOne.notify_all();
        }
        ++m_made[precision == NetworkPrecision::Bf16 ? 1 : 0];
        networks.push_back(std::move(network));
    }
    return networks;
}

void StandInNetworkSource::waitUntilStalled()
{
    ScalingNetwork* network = nullptr;
    {
        std::unique_lock lock(m_mutex);
        m_madeOne.wait(lock, [this] { return m_stalling != nullptr; });
        // The lock is dropped before the long wait, so make() can go on meanwhile.
        network = m_stalling;
    }
    network->waitUntilStalled();
}

int StandInNetworkSource::made(NetworkPrecision precision) const
{
    std::lock_guard lock(m_mutex);
    return m_made[precision == NetworkPrecision::Bf16 ? 1 : 0];
}

} // namespace velmo::test
