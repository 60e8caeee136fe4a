#pragma once

#include "core/startup/runconfig.h"

#include <QCoreApplication>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace velmo {

// Seams for what a test must not do for real: modal dialogs, the browser, the
// engine, the clock. Defaults are the real thing.
struct AppSeams {
    RunConfig config = RunConfig::development(QCoreApplication::applicationDirPath());
    // Returns the chosen files; empty when the dialog was cancelled.
    std::function<QStringList(QWidget* parent, const QString& filter)> openFiles;
    // Returns the chosen folder; empty when the dialog was cancelled.
    std::function<QString(QWidget* parent)> chooseFolder;
    // Opens a URL in the browser without waiting.
    std::function<void(const QString& url)> openUrl;
    // The command that starts the engine's command-line front end in a
    // development run; empty means the default rule (defaultEngineLauncher).
    QStringList engineLauncher;
    // Wall-clock seconds for the batch's timings; null means the real clock.
    std::function<double()> wallClock;
    // The working directory swept at start; empty means the process's own.
    QString workingDir;
    // The update check's manifest URL; empty means the built-in one.
    QString updateUrl;
    // Trusted by the update check besides the system's roots (a test server's CA).
    QList<QSslCertificate> updateCaCertificates;
    // Screen DPI factor for the file list (1.0 off Windows).
    double dpiFactor = 1.0;
    // The engine runs on random test weights (see engineOnTestWeights): the title
    // says so, as every separation is noise.
    bool testWeights = false;
};

} // namespace velmo
