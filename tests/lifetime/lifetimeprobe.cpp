// Velmo's window as main() runs it, with a batch started on one file, for the
// tests of how Velmo's end takes the engine with it. Arguments: the application
// folder, the source file, then the engine launcher, or "native" for the native
// engine; without a launcher the engine runs in-process, as in the packaged build. Prints the window's native
// id once the window is shown ("window ID"), then every mark the file's row gets
// ("mark TEXT"); the results go to <application folder>/out. The stems are
// "vocals" alone, or those VELMO_PROBE_STEMS lists (comma-separated), in the
// default format or the one VELMO_PROBE_FORMAT names.
#include "app/startup.h"
#include "core/startup/terminationsignals.h"
#include "support/offlineapp.h"
#include "window/demucsapp.h"
#include "window/processend.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    const QString appDir = QString::fromLocal8Bit(argv[1]);
    // No shipped models in its resources: TORCH_HOME stays as it is.
    const velmo::RunConfig config{argc == 3, appDir, QDir(appDir).filePath(QStringLiteral("resources"))};
    // As velmo starts: the same steps before the application object.
    velmo::startUpBeforeApplication(config, argv);
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QStringList launcher = args.mid(3);

    velmo::AppSeams seams = velmo::test::offlineSeams(appDir, config.bundled);
    seams.config = config;
    seams.engineFactory = launcher == QStringList{QStringLiteral("native")}
                              ? velmo::nativeEngineFactory(config)
                              : velmo::pythonEngineFactory(config, launcher);
    QWidget window;
    auto* app = new velmo::DemucsApp(&window, seams); // lives until the process ends
    const QString stems = qEnvironmentVariable("VELMO_PROBE_STEMS", QStringLiteral("vocals"));
    for (const QString& stem : velmo::STEMS)
        app->stem_var(stem) = stems.split(u',').contains(stem);
    app->_select_quality(QStringLiteral("Normal (1x)"));
    if (qEnvironmentVariableIsSet("VELMO_PROBE_FORMAT"))
        app->_select_format(qEnvironmentVariable("VELMO_PROBE_FORMAT"));
    app->output_var() = QDir(appDir).filePath(QStringLiteral("out"));
    app->_on_drop({args.at(2)});
    QTreeWidget* tree = app->widgets().file_tree;
    QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, tree, [tree] {
        std::printf("mark %s\n", qPrintable(tree->topLevelItem(0)->text(1)));
        std::fflush(stdout);
    });
    window.show();
    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    app->_start();
    velmo::quitEventLoopOnTerminationSignals();
    velmo::endProcessAfterWindowClosed(*app, QApplication::exec());
}
