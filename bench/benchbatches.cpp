/*
 * Runs whole batches through a DemucsApp on the calling thread, processing Qt events in short
 * waits. The constructor writes a settings file for the engine kind and lets the start-up code
 * choose the engine from it. After start() returns, the caller has to keep events flowing through
 * one of the waiting functions, since the batch's progress reaches the window as posted events.
 */
#include "benchbatches.h"

#include "app/startup.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/appwidgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace velmo::bench {

namespace {

QByteArray settingsFor(EngineChoice kind)
{
    switch (kind) {
    case EngineChoice::InProcessPython:
    case EngineChoice::ChildPython:
        return "[settings]\ncheck_updates = false\nengine = python\n";
    case EngineChoice::Native:
        return "[settings]\ncheck_updates = false\nengine = native\n";
    case EngineChoice::NativeBf16:
        return "[settings]\ncheck_updates = false\nengine = native\nprecision = bf16\n";
    }
    return {};
}

} // namespace

Batches::Batches(const QString& dir, EngineChoice kind)
{
    QDir().mkpath(dir);
    AppSeams seams = test::offlineSeams(dir, kind != EngineChoice::ChildPython);
    // Written before the next line reads it back; the engine choice depends on this order.
    test::writeFile(seams.config.settingsPath(), settingsFor(kind));
    seams.engineFactory = chooseEngine(seams.config, readStartSettings(seams.config.settingsPath()));
    m_app = std::make_unique<DemucsApp>(&m_root, seams);
    for (const QString& stem : STEMS)
        m_app->stem_var(stem) = true;
    m_app->_select_quality(QStringLiteral("Normal (1x)"));
    m_app->output_var() = QDir(dir).filePath(QStringLiteral("out"));
}

QString Batches::outputBase() const
{
    return m_app->output_var().value();
}

bool Batches::start(const QString& clip)
{
    // Without this, clips of an earlier batch in the same window could join the new one.
    m_app->_clear_files();
    m_app->_on_drop({clip});
    m_app->_start();
    return m_app->run_state().running;
}

double Batches::run(const QString& clip)
{
    QElapsedTimer timer;
    timer.start();
    // A batch that did not start is not waited for, so the result is then just the brief time of
    // the attempt.
    if (start(clip))
        waitForIdle();
    return timer.nsecsElapsed() / 1e9;
}

void Batches::waitForIdle()
{
    while (!batchIdle(*m_app))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool batchIdle(DemucsApp& app)
{
    return !app.run_state().running && app.widgets().btn_start->isEnabled();
}

bool stillRunsAfter(DemucsApp& app, double seconds)
{
    // The timer is both the limit and the wake-up: its expiry is an event, so the sleeping loop
    // below returns even if the batch posts nothing. 0.25 s becomes 250 ms.
    QTimer pressTime;
    pressTime.setSingleShot(true);
    pressTime.start(static_cast<int>(seconds * 1000));
    while (pressTime.isActive() && app.run_state().running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return app.run_state().running;
}

std::optional<double> secondsToCancelled(DemucsApp& app, int timeoutMs)
{
    const auto cancelled = [&] {
        return app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled"));
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    QElapsedTimer sincePress;
    app.widgets().btn_cancel->click();
    sincePress.start();
    // The status is set by a post from the worker, so waiting for events sees it at once;
    // the buttons are reset by a later post, after the status of a batch's end.
    while (!cancelled() && deadline.isActive() && !batchIdle(app))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The label decides, not the reason the loop ended, so a status that arrives together with the
    // deadline still counts.
    if (!cancelled())
        return std::nullopt;
    return sincePress.nsecsElapsed() / 1e9;
}

} // namespace velmo::bench
