#include "core/startup/displayscaling.h"
#include "core/startup/engineenvironment.h"
#include "window/appearance.h"
#include "window/demucsapp.h"
#include "window/processend.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    // On Windows the process declares itself DPI-aware and the toolkit scales by
    // the screen's DPI; both must happen before the application object exists.
    const std::optional<double> dpiFactor = velmo::declareDpiAwareness(velmo::nativeDisplayApi());
    velmo::applyToolkitScaling(dpiFactor);
    QApplication app(argc, argv);
    velmo::applyDarkAppearance(app);
    velmo::AppSeams seams;
    seams.dpiFactor = dpiFactor.value_or(1.0);
    seams.config = velmo::startUpRunConfig(QCoreApplication::applicationDirPath());

    QWidget window;
    auto* demucsApp = new velmo::DemucsApp(&window, std::move(seams)); // lives until the process ends
    window.show();
    velmo::endProcessAfterWindowClosed(*demucsApp, QApplication::exec());
}
