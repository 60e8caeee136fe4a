// inprocess_child_ratio: the same 3-clip batch through DemucsApp with the engine
// in-process (the packaged build's mode) against the engine as child processes
// (the development run's mode), both measured in this one run. Also prints what
// each mode spends: the batch times, and the cost of starting the engine's
// interpreter with its imports, which the child mode pays for every file and the
// in-process mode once per process.
#include "app/startup.h"
#include "core/process/childprocess.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

using namespace velmo;

namespace {

double runBatch(bool inProcess, const QStringList& clips, const QString& appDir, const QString& outDir)
{
    QWidget root;
    // The packaged configuration runs the engine in-process; its TORCH_HOME is the
    // environment's here, as no torch_cache is shipped beside this program.
    AppSeams seams = test::offlineSeams(appDir, inProcess);
    // Each kind of engine as velmo chooses and starts it.
    seams.engineFactory = pythonEngineFactory(seams.config, test::engineLauncher());
    DemucsApp app(&root, seams);
    for (const QString& stem : STEMS)
        app.stem_var(stem) = true; // all four: finalisation moves, no mix
    app._select_quality(QStringLiteral("Normal (1x)"));
    app.output_var() = outDir;
    app._on_drop(clips);

    QElapsedTimer timer;
    timer.start();
    app._start();
    while (app.run_state().running || !app.widgets().btn_start->isEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return timer.nsecsElapsed() / 1e9;
}

// A child interpreter that imports the engine and ends.
double engineImportSeconds()
{
    const QStringList launcher = test::engineLauncher();
    QElapsedTimer timer;
    timer.start();
    auto child =
        ChildProcess::start(launcher.first(), {QStringLiteral("-c"), QStringLiteral("import demucs.separate")});
    while (!child->read().isEmpty()) {
    }
    child->waitForExit();
    child->reap();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // As velmo itself starts, before the application object: OpenMP's wait
    // policy, the engine's threads and allocator.
    startUpForEveryEngine(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    QStringList clips;
    for (int i = 0; i < 3; ++i) {
        clips << dir.filePath(QStringLiteral("clip%1.wav").arg(i));
        if (!test::writeToneWav(clips.last(), 30.0))
            return 1;
    }
    // Warm the file cache (engine modules, checkpoints) so neither mode pays for it.
    runBatch(false, {clips.first()}, dir.path(), dir.filePath(QStringLiteral("warm")));
    const double imports = engineImportSeconds();

    const double child = runBatch(false, clips, dir.path(), dir.filePath(QStringLiteral("child")));
    const double inProcess = runBatch(true, clips, dir.path(), dir.filePath(QStringLiteral("inprocess")));
    std::printf("inprocess_batch_seconds: %.2f\n", inProcess);
    std::printf("child_batch_seconds: %.2f\n", child);
    std::printf("engine_import_seconds: %.2f\n", imports);
    std::printf("inprocess_child_ratio: %.4f\n", inProcess / child);
    return 0;
}
