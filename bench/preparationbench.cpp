// Prepares the bag's networks from the checkpoints of a model cache into an empty
// cache of its own, as the native engine does before its first file, and prints how
// long it took and its peak resident memory:
//   velmo_preparationbench TORCH_HOME   ->   "seconds peak_mb export_peak_mb"
// peak_mb is this process's own peak plus the export's (the largest of its finished
// children's), an upper bound of the whole process tree's at any one moment.
#include "core/common/failure.h"
#include "native/modelpreparation.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

using namespace velmo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo_preparationbench TORCH_HOME\n");
        return 2;
    }
    QTemporaryDir cache;
    if (!cache.isValid()) {
        std::fprintf(stderr, "preparationbench: no scratch folder: %s\n", qPrintable(cache.errorString()));
        return 1;
    }
    ModelPreparation::Setup setup;
    setup.torchHome = QString::fromLocal8Bit(argv[1]);
    setup.cacheDir = cache.path();
    ModelPreparation preparation(setup);
    QElapsedTimer timer;
    timer.start();
    try {
        preparation.prepare([](int k, int n) { std::fprintf(stderr, "Preparing model %d/%d\n", k, n); });
    } catch (const Failure& failure) {
        std::fprintf(stderr, "preparationbench: %s\n", qPrintable(failure.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "preparationbench: %s\n", e.what());
        return 1;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double exportPeak = test::childrenPeakMiB();
    std::printf("%.1f %.1f %.1f\n", seconds, test::processStatusMiB("VmHWM:") + exportPeak, exportPeak);
    return 0;
}
