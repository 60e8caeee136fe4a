// Separates a generated clip of the given length with the native separator and
// the stand-in network, one shift, and prints its peak resident memory, the
// seconds spent outside the network and the segments run:
//   velmo_nativememorybench SECONDS   ->   "peak_mb seconds_outside_network segments"
#include "native/nativeseparator.h"
#include "scalingnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmo;

namespace {

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The stand-in network, timed.
class TimedNetwork : public SegmentNetwork {
public:
    explicit TimedNetwork(int model) : m_network(model) {}
    std::size_t samples() const override { return m_network.samples(); }
    std::size_t frames() const override { return m_network.frames(); }
    void run(const float* mix, const float* mag, float* spec, float* wave) override
    {
        QElapsedTimer timer;
        timer.start();
        m_network.run(mix, mag, spec, wave);
        nanoseconds += timer.nsecsElapsed();
        ++runs;
    }
    void cancel() override { m_network.cancel(); }
    void reset() override { m_network.reset(); }

    qint64 nanoseconds = 0;
    int runs = 0;

private:
    test::ScalingNetwork m_network;
};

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
                  QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=44100:d=%1").arg(seconds),
                  QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), clip});
    if (!work.isValid() || seconds.toDouble() <= 0 || !ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "nativebench: cannot make a clip of %s s\n", qPrintable(seconds));
        return 1;
    }

    std::vector<std::unique_ptr<SegmentNetwork>> models;
    std::vector<TimedNetwork*> networks;
    for (int m = 0; m < 4; ++m) {
        auto model = std::make_unique<TimedNetwork>(m);
        networks.push_back(model.get());
        models.push_back(std::move(model));
    }
    NativeSeparator separator(std::move(models));
    QElapsedTimer timer;
    timer.start();
    separator.separate({clip, work.filePath(QStringLiteral("out")), 1, {}}, {});
    qint64 outside = timer.nsecsElapsed();
    int segments = 0;
    for (const TimedNetwork* network : networks) {
        segments += network->runs;
        outside -= network->nanoseconds;
    }
    std::printf("%.1f %.3f %d\n", peakMiB(), static_cast<double>(outside) / 1e9, segments);
    return 0;
}
