#pragma once

#include "core/run/batchevents.h"
#include "core/run/batchview.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <functional>

namespace velmo {

// What `velmo separate` tells of a batch. Both forms hear the batch as the window
// does (its view and its events, on the main thread, in order); failures always
// go to standard error as well.
class SeparateReport : public BatchView, public BatchEvents {
public:
    // `ended` is called once, with the batch's outcome, after the last event.
    SeparateReport(std::FILE* out, std::FILE* err) : m_out(out), m_err(err) {}
    std::function<void(const BatchOutcome&)> ended;

    // Ctrl-C or SIGTERM came: the file in hand is being cancelled.
    virtual void interrupted() = 0;

    // BatchView: the window's status line and rows; markFile and resetButtons say
    // nothing the events do not.
    void setProgress(const QString&) override {}
    void setProgressValue(double) override {}
    void markFile(const FileRowRef&, const QString&) override {}
    void resetButtons() override {}

    void batchStarted(const QStringList& files) override { m_files = files; }
    void batchProgress(double, int) override {}
    void fileFailed(int index, const QString& kind, const QString& message) override;

protected:
    QString pathOf(int index) const { return m_files.value(index - 1); }
    void finish(const BatchOutcome& outcome)
    {
        if (ended)
            ended(outcome);
    }

    std::FILE* m_out;
    std::FILE* m_err;
    QStringList m_files;
};

// For a person at a terminal: one line that redraws itself, with a bar for the
// file and one for the batch and the time remaining; a line per finished file.
class TerminalReport final : public SeparateReport {
public:
    using SeparateReport::SeparateReport;

    void interrupted() override;
    void setStatus(const QString& msg) override;
    void fileStarted(int index, const QString& path) override;
    void fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft) override;
    void fileDone(int index, const QString& finalDir, const QStringList& outputs) override;
    void fileFailed(int index, const QString& kind, const QString& message) override;
    void batchEnded(const BatchOutcome& outcome) override;

private:
    void draw();
    void clearLine();

    int m_index = 0;
    QString m_name;
    QString m_status; // a fetch or preparation in place of the bars, else empty
    double m_fraction = 0.0;
    double m_batchFraction = 0.0;
    QString m_timeLeft;
};

// For scripts: one JSON object per line and event, flushed as it happens.
class JsonReport final : public SeparateReport {
public:
    using SeparateReport::SeparateReport;

    void interrupted() override {}
    void setStatus(const QString& msg) override;
    void fileStarted(int index, const QString& path) override;
    void fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft) override;
    void fileDone(int index, const QString& finalDir, const QStringList& outputs) override;
    void fileFailed(int index, const QString& kind, const QString& message) override;
    void batchEnded(const BatchOutcome& outcome) override;

private:
    void write(const QJsonObject& event);
    double m_lastReported = -1.0;
};

} // namespace velmo
