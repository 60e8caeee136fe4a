// Test driver for the packaged tree. Copied beside the installed executable (by
// tst_bundle for the relocatable tree, by scripts/check-package for the Debian
// package), it starts as the executable does (the run configuration detected
// from its own folder, the engine environment prepared, DemucsApp constructed on
// an offscreen window), then runs one batch as the Start button does and prints
// what it saw as JSON: the batch's outcome, the folders and programs it used, and
// where the embedded interpreter took the engine from. The application reads no
// configuration but its settings file, so the batch is driven from here. The
// report goes to a file: the engine, running in this process, prints too.
//
//   velmo_bundle_probe <audio file> <output folder> <report file>
#include "app/startup.h"
#include "core/startup/ffmpeglocator.h"
#include "inprocess/embeddedpython.h"
#include "support/offlineapp.h"
#include "window/demucsapp.h"

#include <pybind11/embed.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// The file of the first library mapped into this process whose name starts with
// `name`, or "" when none is: the Python engine ran here when LibTorch is mapped,
// the native engine when OpenVINO's CPU plugin is.
QString mappedLibrary(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return QString::fromLocal8Bit(line.mid(path));
    }
    return {};
}

// Where the embedded interpreter's module `name` was loaded from, or why it was not.
QString moduleFile(const char* name)
{
    const pybind11::gil_scoped_acquire gil;
    try {
        return QString::fromStdString(pybind11::module_::import(name).attr("__file__").cast<std::string>());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Started as velmo starts: the same steps before the application object.
    const velmo::StartUp startUp = velmo::startUpBeforeApplication(argv);
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: velmo_bundle_probe <audio file> <output folder> <report file>\n", stderr);
        return 2;
    }
    // The test's settings file in the application directory keeps the update check off,
    // and the seams keep it on loopback should it run after all.
    velmo::AppSeams seams = velmo::test::offlineSeams(QCoreApplication::applicationDirPath());
    seams.config = startUp.config;
    seams.settings = startUp.settings;
    seams.engineFactory = velmo::chooseEngine(startUp.config, startUp.settings);
    const velmo::RunConfig config = seams.config;

    QWidget window;
    velmo::DemucsApp app(&window, std::move(seams));
    window.show();

    for (const QString& stem : velmo::STEMS)
        app.stem_var(stem) = stem == QStringLiteral("vocals") || stem == QStringLiteral("drums");
    app._select_quality(QStringLiteral("Normal (1x)"));
    app.output_var() = QString::fromLocal8Bit(argv[2]);
    app._on_drop({QString::fromLocal8Bit(argv[1])});
    app._start();
    const bool ended = QTest::qWaitFor([&] { return !app.run_state().running && app.widgets().btn_start->isEnabled(); },
                                       15 * 60 * 1000);

    QJsonObject seen;
    seen[QStringLiteral("ended")] = ended;
    seen[QStringLiteral("bundled")] = app._is_bundled();
    seen[QStringLiteral("resourceDir")] = config.resourceDir;
    seen[QStringLiteral("TORCH_HOME")] = qEnvironmentVariable("TORCH_HOME");
    seen[QStringLiteral("ffmpeg")] = velmo::_find_ffmpeg(config);
    seen[QStringLiteral("row")] = app.widgets().file_tree->topLevelItem(0)->text(1);
    seen[QStringLiteral("status")] = app.widgets().progress_frame_label->text();
    // Before the interpreter is asked for its paths below, which loads LibTorch.
    seen[QStringLiteral("libtorch")] = mappedLibrary("libtorch");
    seen[QStringLiteral("openvinoCpu")] = mappedLibrary("libopenvino_intel_cpu_plugin");
    seen[QStringLiteral("settingsFile")] = app._settings_path();
    seen[QStringLiteral("errorLog")] = QDir(config.errorLogDir()).filePath(QStringLiteral("qz_velmo_error.log"));
    velmo::ensureEmbeddedPython();
    {
        const pybind11::gil_scoped_acquire gil;
        seen[QStringLiteral("python")] =
            QString::fromStdString(pybind11::module_::import("sys").attr("executable").cast<std::string>());
    }
    seen[QStringLiteral("engineModule")] = moduleFile("demucs");
    seen[QStringLiteral("torchModule")] = moduleFile("torch");
    QFile report(QString::fromLocal8Bit(argv[3]));
    if (!report.open(QIODevice::WriteOnly) || report.write(QJsonDocument(seen).toJson()) < 0 || !report.flush())
        std::_Exit(1);
    // As the application ends: the interpreter and its threads are not waited for.
    std::_Exit(0);
}
