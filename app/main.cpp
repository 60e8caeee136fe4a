#include "app/startup.h"
#include "core/startup/commandlinefiles.h"
#include "window/appearance.h"
#include "window/demucsapp.h"
#include "window/processend.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

int main(int argc, char** argv)
{
    const velmo::StartUp startUp = velmo::startUpBeforeApplication(argv);
    QApplication app(argc, argv);
    // The desktop entry's name: lets the desktop tie the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velmo.Velmo"));
    velmo::applyDarkAppearance(app);

    QWidget window;
    auto* demucsApp = new velmo::DemucsApp(&window, velmo::applicationSeams(startUp)); // lives until the process ends
    // Files named on the command line (the file manager's "Open with") join the list
    // as dropped files do; Qt has already taken its own options out of the arguments.
    demucsApp->_on_drop(velmo::existingFileArguments(QCoreApplication::arguments().mid(1), QDir::currentPath()));
    window.show();
    velmo::endProcessAfterWindowClosed(*demucsApp, QApplication::exec());
}
