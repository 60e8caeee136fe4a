// Separates a generated clip of the given length with the native separator and
// the stand-in network, one shift, and prints its peak resident memory and time:
//   velmo_nativebench SECONDS   ->   "peak_mb seconds segments"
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

// Reads this process's peak resident memory from the kernel's own record, or gives -1 where the
// file or the line is not there.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: "VmHWM:   204800 kB" loses its six-character label
        // and the padding, leaving "204800", which becomes 200 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument gives an empty string, which converts to 0 and is rejected below with the
    // other lengths that are not positive.
    const QString seconds = app.arguments().value(1);
    QTemporaryDir work;
    const QString clip = work.filePath(QStringLiteral("clip.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=44100:d=%1").arg(seconds),
                  QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), clip});
    // Waits without a time limit, as a long clip may take a while to write; a failure to start
    // ffmpeg also ends here.
    if (!work.isValid() || seconds.toDouble() <= 0 || !ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "nativebench: cannot make a clip of %s s\n", qPrintable(seconds));
        return 1;
    }

    std::vector<std::unique_ptr<SegmentNetwork>> models;
    // Plain pointers to the networks, kept because the separator takes over ownership below; they
    // are valid only while it lives.
    std::vector<test::ScalingNetwork*> networks;
    for (int m = 0; m < 4; ++m) {
        auto model = std::make_unique<test::ScalingNetwork>(m);
        networks.push_back(model.get());
        models.push_back(std::move(model));
    }
    NativeSeparator separator(std::move(models));
    // Started after the clip and the networks are made, so the time covers the separation alone.
    QElapsedTimer timer;
    timer.start();
    separator.separate({clip, work.filePath(QStringLiteral("out")), 1, {}}, {});
    const double elapsed = static_cast<double>(timer.elapsed()) / 1000.0;
    int segments = 0;
    for (const test::ScalingNetwork* network : networks)
        segments += network->runs();
    // ffmpeg ran as a process of its own, so its memory is not in this peak.
    std::printf("%.1f %.2f %d\n", peakMiB(), elapsed, segments);
    return 0;
}
