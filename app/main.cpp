#include "app/desktopsession.h"
#include "app/separatecommand.h"
#include "app/startup.h"
#include "core/startup/commandlinefiles.h"
#include "core/startup/terminationsignals.h"
#include "window/appearance.h"
#include "window/demucsapp.h"
#include "window/processend.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    // "velmo separate ...": the command line, headless; anything else opens the window.
    if (argc > 1 && std::strcmp(argv[1], "separate") == 0)
        return velmo::runSeparateCommand(argc, argv);
    const velmo::StartUp startUp = velmo::startUpBeforeApplication(argv);
    QApplication app(argc, argv);
    // The desktop entry's name: lets the desktop tie the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velmo.Velmo"));
    velmo::applyDarkAppearance(app);

    // Files named on the command line (the file manager's "Open with"); Qt has
    // already taken its own options out of the arguments. One Velmo per user
    // session: while another runs, it takes them and this process ends here.
    // The desktop hears of every batch (kept awake, taskbar, notice) and knows the window.
    const QStringList startFiles =
        velmo::existingFileArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
    velmo::DesktopSession desktop(startUp.config.logoPath());
    if (!desktop.claim(startFiles))
        return 0;
    velmo::AppSeams seams = velmo::applicationSeams(startUp);
    seams.batchEvents = desktop.batchEvents();
    QWidget window;
    auto* demucsApp = new velmo::DemucsApp(&window, std::move(seams)); // lives until the process ends
    desktop.attach(window, *demucsApp);
    // They join the list as dropped files do.
    demucsApp->_on_drop(startFiles);
    window.show();
    velmo::quitEventLoopOnTerminationSignals();
    velmo::endProcessAfterWindowClosed(*demucsApp, QApplication::exec());
}
