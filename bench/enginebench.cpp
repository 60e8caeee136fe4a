// Figures of the engine itself, with the full-size random-weight checkpoints
// (TORCH_HOME is set by the .bench scripts):
//   cancel_latency          the longest time from Cancel to "Cancelled" over
//                           Cancels at seeded random moments of a separation
//                           (loading included), in-process (20) and child mode (10)
//   engine_threads_speedup  the child engine's wall time on one clip with torch's
//                           own thread count over the time with Velmo's choice;
//                           also the same for the allocator settings, and both
//   inprocess_batch_ratio   a 3-clip batch in-process (the bag of models kept)
//                           over the same batch in child mode, with peak memory
//   inprocess_engine_seconds  one clip in-process with this process's thread
//                           settings (run it once with VELMO_ENGINE_THREADS=0, once
//                           without, for the in-process side of the thread choice)
// Every run goes through DemucsApp, as the window drives it.
#include "app/startup.h"
#include "benchbatches.h"
#include "core/run/enginethreads.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace velmo;

namespace {

// Sleeps in the event loop until `done` holds (no busy waiting: the engine needs the cores).
void waitUntil(const std::function<bool()>& done, int intervalMs = 20)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(intervalMs);
    loop.exec();
}

std::unique_ptr<DemucsApp> makeApp(QWidget& root, bool inProcess, const QString& dir, const QString& outDir)
{
    // The packaged configuration runs the engine in-process; TORCH_HOME is the
    // environment's here, as no torch_cache is shipped beside this program.
    AppSeams seams = test::offlineSeams(dir, inProcess);
    // Each kind of engine as velmo chooses and starts it.
    seams.engineFactory = pythonEngineFactory(seams.config, test::engineLauncher());
    auto app = std::make_unique<DemucsApp>(&root, seams);
    for (const QString& stem : STEMS)
        app->stem_var(stem) = true; // all four: finalisation moves, no mix
    app->_select_quality(QStringLiteral("Normal (1x)"));
    app->output_var() = outDir;
    return app;
}

double runBatch(bool inProcess, const QStringList& clips, const QString& dir, const QString& outDir)
{
    QWidget root;
    auto app = makeApp(root, inProcess, dir, outDir);
    app->_on_drop(clips);
    QElapsedTimer timer;
    timer.start();
    app->_start();
    waitUntil([&] { return bench::batchIdle(*app); });
    return timer.nsecsElapsed() / 1e9;
}

QString clip(const QTemporaryDir& dir, const QString& name, double seconds)
{
    const QString path = dir.filePath(name);
    if (!test::writeToneWav(path, seconds))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

struct CancelFigures {
    double worst = 0;
    double median = 0;
    QList<double> residentAfter; // MiB, after each batch ended
};

// Cancels `count` batches of one clip, each at a seeded random moment of the
// first `horizon` seconds after Start, in one application (one process for the
// in-process engine, as a user would press Start and Cancel again and again).
CancelFigures cancelLatency(bool inProcess, int count, double horizon, const QString& song, const QTemporaryDir& dir)
{
    QWidget root;
    auto app = makeApp(root, inProcess, dir.path(),
                       dir.filePath(inProcess ? QStringLiteral("inprocess-cancel") : QStringLiteral("child-cancel")));
    app->_on_drop({song});
    std::mt19937 random(1516);
    std::uniform_real_distribution<double> moment(0.0, horizon);
    CancelFigures figures;
    QList<double> latencies;
    for (int i = 0; i < count; ++i) {
        const double at = moment(random);
        app->_start();
        if (!bench::stillRunsAfter(*app, at)) {
            std::fprintf(stderr, "the separation ended before %.1f s; a shorter horizon is needed\n", at);
            continue;
        }
        latencies << bench::secondsToCancelled(*app).value_or(INFINITY);
        waitUntil([&] { return bench::batchIdle(*app); });
        figures.residentAfter << test::processStatusMiB("VmRSS:");
        std::fprintf(stderr, "%s cancel at %.2f s: %.3f s, resident %.0f MiB\n", inProcess ? "in-process" : "child", at,
                     latencies.last(), figures.residentAfter.last());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.isEmpty()) {
        figures.worst = latencies.last();
        figures.median = latencies.at(latencies.size() / 2);
    }
    return figures;
}

int cancelFigures()
{
    QTemporaryDir dir;
    const QString song = clip(dir, QStringLiteral("song.wav"), 5.0);
    // Loading the bag takes 3 to 8 s here and a chunk 5 to 30 s (by the machine's
    // load): 20 s after Start covers loading, the first chunks and the moments
    // between them.
    const CancelFigures inProcess = cancelLatency(true, 20, 20.0, song, dir);
    const CancelFigures child = cancelLatency(false, 10, 20.0, song, dir);
    std::printf("cancel_latency_inprocess_median_s: %.3f\n", inProcess.median);
    std::printf("cancel_latency_child_median_s: %.3f\n", child.median);
    if (!inProcess.residentAfter.isEmpty()) {
        // Resident memory after the first and the last cancelled batch.
        std::printf("cancel_inprocess_resident_first_mib: %.0f\n", inProcess.residentAfter.first());
        std::printf("cancel_inprocess_resident_last_mib: %.0f\n", inProcess.residentAfter.last());
        std::printf("cancel_inprocess_resident_max_mib: %.0f\n",
                    *std::max_element(inProcess.residentAfter.begin(), inProcess.residentAfter.end()));
    }
    std::printf("cancel_latency_inprocess_s: %.3f\n", inProcess.worst);
    std::printf("cancel_latency_child_s: %.3f\n", child.worst);
    return 0;
}

// One clip through the child engine four times, the same engine command line
// each time, only the environment differs: torch's own thread count or Velmo's,
// and the C library's allocator as it comes or as Velmo sets it up. An empty
// GLIBC_TUNABLES counts as the user's own, so Velmo leaves the allocator alone.
int threadsSpeedup()
{
    QTemporaryDir dir;
    const QStringList song{clip(dir, QStringLiteral("song.wav"), 5.0)};
    const int chosen = engineThreads().value_or(0);
    const auto timed = [&](bool velmosThreads, bool velmosAllocator, const QString& name) {
        velmosThreads ? qunsetenv("VELMO_ENGINE_THREADS") : qputenv("VELMO_ENGINE_THREADS", "0");
        velmosAllocator ? qunsetenv("GLIBC_TUNABLES") : qputenv("GLIBC_TUNABLES", "");
        const double seconds = runBatch(false, song, dir.path(), dir.filePath(name));
        qunsetenv("VELMO_ENGINE_THREADS");
        qunsetenv("GLIBC_TUNABLES");
        return seconds;
    };
    const double asItComes = timed(false, false, QStringLiteral("as-it-comes"));
    const double ownThreads = timed(false, true, QStringLiteral("own-threads"));
    const double ownAllocator = timed(true, false, QStringLiteral("own-allocator"));
    const double velmos = timed(true, true, QStringLiteral("velmo"));
    std::printf("engine_threads_chosen: %d\n", chosen);
    std::printf("engine_seconds_torch_default_allocator_default: %.1f\n", asItComes);
    std::printf("engine_seconds_torch_default_threads: %.1f\n", ownThreads);
    std::printf("engine_seconds_default_allocator: %.1f\n", ownAllocator);
    std::printf("engine_seconds_velmo_choice: %.1f\n", velmos);
    std::printf("engine_allocator_speedup: %.3f\n", ownAllocator / velmos);
    std::printf("engine_environment_speedup: %.3f\n", asItComes / velmos);
    std::printf("engine_threads_speedup: %.3f\n", ownThreads / velmos);
    return 0;
}

int inProcessEngineSeconds()
{
    QTemporaryDir dir;
    const QStringList song{clip(dir, QStringLiteral("song.wav"), 5.0)};
    std::printf("inprocess_engine_seconds: %.1f\n",
                runBatch(true, song, dir.path(), dir.filePath(QStringLiteral("out"))));
    return 0;
}

// The same 3-clip batch in child mode, then in-process in a fresh interpreter
// (its start and imports are paid once, as on a first batch). Child mode first,
// so that its application's peak is the application's alone.
int inProcessBatchRatio()
{
    QTemporaryDir dir;
    QStringList clips;
    for (int i = 0; i < 3; ++i)
        clips << clip(dir, QStringLiteral("clip%1.wav").arg(i), 3.0);

    const double child = runBatch(false, clips, dir.path(), dir.filePath(QStringLiteral("child")));
    const double childEnginePeak = test::childrenPeakMiB();
    const double childAppPeak = test::processStatusMiB("VmHWM:");
    test::resetPeakMemory();
    const double inProcess = runBatch(true, clips, dir.path(), dir.filePath(QStringLiteral("inprocess")));
    std::printf("child_batch_seconds: %.1f\n", child);
    std::printf("inprocess_batch_seconds: %.1f\n", inProcess);
    std::printf("child_mode_engine_peak_mib: %.0f\n", childEnginePeak);
    std::printf("child_mode_app_peak_mib: %.0f\n", childAppPeak);
    std::printf("inprocess_peak_mib: %.0f\n", test::processStatusMiB("VmHWM:"));
    std::printf("inprocess_batch_ratio: %.4f\n", inProcess / child);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As velmo itself starts, before the application object: OpenMP's wait
    // policy, the engine's threads and allocator.
    startUpForEveryEngine(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString figure = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (figure == QStringLiteral("cancel_latency"))
        return cancelFigures();
    if (figure == QStringLiteral("engine_threads_speedup"))
        return threadsSpeedup();
    if (figure == QStringLiteral("inprocess_batch_ratio"))
        return inProcessBatchRatio();
    if (figure == QStringLiteral("inprocess_engine_seconds"))
        return inProcessEngineSeconds();
    std::fprintf(stderr, "usage: velmo_enginebench cancel_latency|engine_threads_speedup|inprocess_batch_ratio|"
                         "inprocess_engine_seconds\n");
    return 2;
}
