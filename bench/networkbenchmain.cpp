/*
 * Wraps a benchmark body in a Qt application, argument check, network preparation and error
 * reporting, so that the callback only has to measure.
 */
#include "networkbenchmain.h"

#include "core/common/failure.h"
#include "native/modelpreparation.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <thread>

namespace velmo {

int runNetworkBench(int argc, char** argv, const char* program, const std::function<void(const BenchNetwork&)>& measure)
{
    QCoreApplication app(argc, argv);
    // Checked after the application is built, since QCoreApplication takes argc by reference and
    // may remove options it recognises.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TORCH_HOME NETWORKS_DIR\n", program);
        return 2;
    }
    try {
        BenchNetwork network;
        network.torchHome = QString::fromLocal8Bit(argv[1]);
        ModelPreparation preparation({network.torchHome, QString::fromLocal8Bit(argv[2])});
        network.file =
            preparation.prepare([](int k, int n) { std::fprintf(stderr, "preparing model %d of %d\n", k, n); }).first();
        network.compiledCacheDir = preparation.compiledCacheDir();
        network.threads = static_cast<int>(std::thread::hardware_concurrency());
        // Called inside the try, so an exception while measuring also ends in exit code 1.
        measure(network);
    } catch (const Failure& failure) {
        // Failure gives its text as a QString from message(), hence a handler apart from the
        // what() one.
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(failure.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    return 0;
}

} // namespace velmo
