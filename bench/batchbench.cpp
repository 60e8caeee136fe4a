// Figures for the batch run:
//   batch_overhead_ratio  a 3-clip batch through DemucsApp against the same three
//                         engine command lines run back to back
//   ui_stall_ms           the longest stall of the UI thread while a stand-in
//                         engine prints 500 progress lines a second
#include "core/process/childprocess.h"
#include "core/run/childengine.h"
#include "core/run/engineargs.h"
#include "core/run/enginememory.h"
#include "core/run/enginethreads.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace velmo;

namespace {

// Sleeps in the event loop (no busy waiting: the engine needs the cores).
void waitForBatch(DemucsApp& app)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!app.run_state().running && app.widgets().btn_start->isEnabled())
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

std::unique_ptr<DemucsApp> makeApp(QWidget& root, const QString& appDir, const QStringList& launcher,
                                   const QString& outDir)
{
    AppSeams seams = test::offlineSeams(appDir);
    seams.engineFactory = childEngineFactory(launcher);
    auto app = std::make_unique<DemucsApp>(&root, seams);
    for (const QString& stem : STEMS)
        app->stem_var(stem) = true; // all four: finalisation moves, no mix
    app->_select_quality(QStringLiteral("Normal (1x)"));
    app->output_var() = outDir;
    return app;
}

double runDirect(const QStringList& clips, const QString& outDir)
{
    const QStringList launcher = test::engineLauncher();
    QElapsedTimer timer;
    timer.start();
    for (const QString& clip : clips) {
        EngineJob job;
        job.filepath = clip;
        job.shifts = 2;
        job.output_dir = outDir;
        // With the thread count the batch gives its engine, so that only the batch's own work differs.
        auto child = ChildProcess::start(launcher.first(), launcher.mid(1) + engineArguments(job, std::nullopt),
                                         engineThreadEnvironment() + engineMemoryEnvironment());
        while (!child->read().isEmpty()) {
        }
        child->waitForExit();
        child->reap();
    }
    return timer.nsecsElapsed() / 1e9;
}

double runBatch(const QStringList& clips, const QString& appDir, const QString& outDir)
{
    QWidget root;
    auto app = makeApp(root, appDir, test::engineLauncher(), outDir);
    app->_on_drop(clips);
    QElapsedTimer timer;
    timer.start();
    app->_start();
    waitForBatch(*app);
    return timer.nsecsElapsed() / 1e9;
}

int batchOverhead()
{
    QTemporaryDir dir;
    QStringList clips;
    for (int i = 0; i < 3; ++i) {
        clips << dir.filePath(QStringLiteral("clip%1.wav").arg(i));
        test::writeToneWav(clips.last(), 5.0);
    }
    // Warm the file cache and the interpreter's imports once before measuring.
    runDirect({clips.first()}, dir.filePath(QStringLiteral("warm")));
    double direct = 0, batch = 0;
    for (int round = 0; round < 2; ++round) {
        direct += runDirect(clips, dir.filePath(QStringLiteral("direct%1").arg(round)));
        batch += runBatch(clips, dir.path(), dir.filePath(QStringLiteral("batch%1").arg(round)));
    }
    std::printf("batch_seconds: %.3f\n", batch / 2);
    std::printf("engine_command_lines_seconds: %.3f\n", direct / 2);
    std::printf("batch_overhead_ratio: %.4f\n", batch / direct);
    return 0;
}

int uiStall()
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("engine.txt"));
    test::writeFile(script, "paced 500 5\nlayout\n");
    const QString clip = dir.filePath(QStringLiteral("clip.wav"));
    test::writeToneWav(clip, 0.5);

    QWidget root;
    root.show();
    auto app =
        makeApp(root, dir.path(), {QStringLiteral(VELMO_STANDIN_ENGINE), script}, dir.filePath(QStringLiteral("out")));
    app->_on_drop({clip});

    qint64 worst = 0;
    QElapsedTimer sinceTick;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    app->_start();
    sinceTick.start();
    probe.start(1);
    waitForBatch(*app);
    probe.stop();
    std::printf("ui_stall_ms: %.2f\n", worst / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString figure = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (figure == QStringLiteral("batch_overhead_ratio"))
        return batchOverhead();
    if (figure == QStringLiteral("ui_stall_ms"))
        return uiStall();
    std::fprintf(stderr, "usage: velmo_batchbench batch_overhead_ratio|ui_stall_ms\n");
    return 2;
}
