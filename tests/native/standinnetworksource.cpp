#include "standinnetworksource.h"

namespace velmo::test {

std::vector<std::unique_ptr<SegmentNetwork>> StandInNetworkSource::make(const QStringList& files,
                                                                        const std::vector<NetworkPrecision>& precisions)
{
    std::vector<std::unique_ptr<SegmentNetwork>> networks;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const int model = static_cast<int>(m_bagFiles.indexOf(files.at(i)));
        const NetworkPrecision precision = static_cast<std::size_t>(i) < precisions.size()
                                               ? precisions[static_cast<std::size_t>(i)]
                                               : NetworkPrecision::F32;
        auto network = std::make_unique<ScalingNetwork>(model);
        if (precision == NetworkPrecision::Bf16)
            network->perturb(bf16Error);
        if (model == corruptModel && precision == corruptPrecision)
            network->corruptRun(corruptRun);
        networks.push_back(std::move(network));
        std::lock_guard lock(m_mutex);
        ++m_made[precision == NetworkPrecision::Bf16 ? 1 : 0];
    }
    return networks;
}

int StandInNetworkSource::made(NetworkPrecision precision) const
{
    std::lock_guard lock(m_mutex);
    return m_made[precision == NetworkPrecision::Bf16 ? 1 : 0];
}

} // namespace velmo::test
