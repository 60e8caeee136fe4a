// Separates a generated clip of the given length with the native separator, one
// shift, and prints its peak resident memory, the seconds spent outside the network
// and the segments run:
//   velmo_nativememorybench SECONDS [TORCH_HOME NETWORKS]
//     ->   "peak_mb seconds_outside_network segments"
// Without a model cache the network is the stand-in (no model); with one, the bag's
// networks from its checkpoints on OpenVINO, prepared into NETWORKS when missing.
#include "core/common/constants.h"
#include "core/output/placement.h"
#include "native/modelpreparation.h"
#include "native/nativeseparator.h"
#include "native/openvinonetwork.h"
#include "scalingnetwork.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmo;

namespace {

// A network, timed.
class TimedNetwork : public SegmentNetwork {
public:
    explicit TimedNetwork(std::unique_ptr<SegmentNetwork> network) : m_network(std::move(network)) {}
    std::size_t samples() const override { return m_network->samples(); }
    std::size_t frames() const override { return m_network->frames(); }
    void run(const float* mix, const float* mag, float* spectrum, float* wave) override
    {
        QElapsedTimer timer;
        timer.start();
        m_network->run(mix, mag, spectrum, wave);
        nanoseconds += timer.nsecsElapsed();
        ++runs;
    }
    void cancel() override { m_network->cancel(); }
    void reset() override { m_network->reset(); }
    void release() override { m_network->release(); }

    qint64 nanoseconds = 0;
    int runs = 0;

private:
    std::unique_ptr<SegmentNetwork> m_network;
};

// The bag's four networks: the stand-in's, or the model cache's on OpenVINO.
std::vector<std::unique_ptr<SegmentNetwork>> bagNetworks(const QString& torchHome, const QString& networks)
{
    std::vector<std::unique_ptr<SegmentNetwork>> bag;
    if (torchHome.isEmpty()) {
        for (int m = 0; m < 4; ++m)
            bag.push_back(std::make_unique<test::ScalingNetwork>(m));
        return bag;
    }
    ModelPreparation::Setup setup;
    setup.torchHome = torchHome;
    setup.cacheDir = networks;
    ModelPreparation preparation(setup);
    // As the engine makes them: the separator takes one network at a time.
    return OpenVinoNetwork::bag(preparation.prepare(), OpenVinoNetwork::Options{0, OpenVinoNetwork::Precision::F32,
                                                                                preparation.compiledCacheDir()});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString seconds = app.arguments().value(1);
    QTemporaryDir work;
    const QString clip = work.filePath(QStringLiteral("clip.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=%1:d=%2")
                      .arg(QString::number(SAMPLE_RATE), seconds),
                  QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), clip});
    if (!work.isValid() || seconds.toDouble() <= 0 || !ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "nativebench: cannot make a clip of %s s\n", qPrintable(seconds));
        return 1;
    }

    std::vector<std::unique_ptr<SegmentNetwork>> models;
    std::vector<TimedNetwork*> networks;
    try {
        for (auto& network : bagNetworks(app.arguments().value(2), app.arguments().value(3))) {
            auto model = std::make_unique<TimedNetwork>(std::move(network));
            networks.push_back(model.get());
            models.push_back(std::move(model));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nativebench: cannot make the networks: %s\n", e.what());
        return 1;
    }
    NativeSeparator separator(std::move(models));
    QElapsedTimer timer;
    timer.start();
    separator.separate({clip, _get_demucs_dir(clip, work.filePath(QStringLiteral("out"))), 1, {}}, {});
    qint64 outside = timer.nsecsElapsed();
    int segments = 0;
    for (const TimedNetwork* network : networks) {
        segments += network->runs;
        outside -= network->nanoseconds;
    }
    std::printf("%.1f %.3f %d\n", test::processStatusMiB("VmHWM:"), static_cast<double>(outside) / 1e9, segments);
    return 0;
}
