#pragma once

#include "core/player/stemplayer.h"
#include "core/run/batchevents.h"
#include "core/run/engine.h"
#include "core/settings/startsettings.h"
#include "core/startup/runconfig.h"

#include <QCoreApplication>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmo {

// What the window is handed from outside: the engine and the desktop around it
// (app/ wires them), and seams for what a test must not do for real: modal
// dialogs, the browser, the clock. Defaults are the real thing.
struct AppSeams {
    RunConfig config = RunConfig::development(QCoreApplication::applicationDirPath());
    // The settings file as start-up read it (app/ always hands it in). None: the
    // window reads the configuration's settings file once, as it is built.
    std::optional<StartSettings> settings;
    // Returns the chosen files; empty when the dialog was cancelled.
    std::function<QStringList(QWidget* parent, const QString& filter)> openFiles;
    // Returns the chosen folder; empty when the dialog was cancelled.
    std::function<QString(QWidget* parent)> chooseFolder;
    // Opens a URL in the browser without waiting.
    std::function<void(const QString& url)> openUrl;
    // Makes the engine of the window's batches: required, the window never
    // chooses one (app/ does, and each test passes the engine it wants).
    EngineFactory engineFactory;
    // Hears of every batch's start, progress and end (UI thread); may be null.
    std::shared_ptr<BatchEvents> batchEvents;
    // Opens a finished song in the player (app/ hands in the playback layer's);
    // null: the rows open no player.
    StemPlayerFactory player;
    // Shows a song's folder in the file manager without waiting; null: the
    // desktop's URL opener.
    std::function<void(const QString& folder)> openFolder;
    // Steady seconds for the batch's timings; null means the real steady clock.
    std::function<double()> clock;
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
