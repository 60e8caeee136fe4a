#include "app/desktopsession.h"
#include "core/run/enginememory.h"
#include "core/startup/commandlinefiles.h"
#include "core/startup/displayscaling.h"
#include "core/startup/engineenvironment.h"
#include "window/appearance.h"
#include "window/demucsapp.h"
#include "window/processend.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

int main(int argc, char** argv)
{
    velmo::restartWithEngineEnvironment(argv);
    velmo::keepEngineMemory();
    // On Windows the process declares itself DPI-aware and the toolkit scales by
    // the screen's DPI; both must happen before the application object exists.
    const std::optional<double> dpiFactor = velmo::declareDpiAwareness(velmo::nativeDisplayApi());
    velmo::applyToolkitScaling(dpiFactor);
    QApplication app(argc, argv);
    // The desktop entry's name: lets the desktop tie the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velmo.Velmo"));
    velmo::applyDarkAppearance(app);
    velmo::AppSeams seams;
    seams.dpiFactor = dpiFactor.value_or(1.0);
    seams.config = velmo::startUpRunConfig(QCoreApplication::applicationDirPath());
    seams.testWeights = velmo::engineOnTestWeights();

    // Files named on the command line (the file manager's "Open with"); Qt has
    // already taken its own options out of the arguments. One Velmo per user
    // session: while another runs, it takes them and this process ends here.
    // The desktop hears of every batch (kept awake, taskbar, notice) and knows the window.
    const QStringList startFiles =
        velmo::existingFileArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
    velmo::DesktopSession desktop(seams.config.resourceDir);
    if (!desktop.claim(startFiles))
        return 0;
    QWidget window;
    auto* demucsApp = new velmo::DemucsApp(&window, std::move(seams)); // lives until the process ends
    desktop.attach(window, *demucsApp);
    // They join the list as dropped files do.
    demucsApp->_on_drop(startFiles);
    window.show();
    velmo::endProcessAfterWindowClosed(*demucsApp, QApplication::exec());
}
