#pragma once

// DemucsApp as the packaged build runs it (the engine in-process), for the
// in-process engine tests, and a record of what its window shows.

#include "window/demucsapp.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace velmo::test {

class PackagedApp {
public:
    // Which engine the batch runs: the Python engine in this process, or the one
    // start-up chooses by the settings file in the application directory.
    enum class EngineChoice { Python, AsStartUpChooses };

    // Application and resource directory in `dir`; results go to `dir`/out.
    // Two stems keep the mix in the path; "Normal (1x)" keeps the engine quick.
    explicit PackagedApp(const QString& dir, EngineChoice engine = EngineChoice::Python);
    ~PackagedApp();

    DemucsApp& app() { return *m_app; }
    QString errorLog() const;
    QString outDir() const;

    // Every mark of row `row`, in order, and every distinct status line.
    QStringList marksOf(int row) const;
    QStringList statuses();
    QString rowText(int row) const;

    // Waits until the batch has ended and the buttons are back.
    bool waitForIdle(int timeoutMs);

private:
    QString m_dir;
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<DemucsApp> m_app;
    QStringList m_marks; // "<row> <mark>"
    QStringList m_statuses;
    std::unique_ptr<QObject> m_statusRecorder;
    void recordStatus();
};

} // namespace velmo::test
