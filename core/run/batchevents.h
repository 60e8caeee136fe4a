#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// How a batch ended, as a desktop notice tells it.
struct BatchOutcome {
    int done = 0;   // files marked "ok"
    int failed = 0; // files marked "x"
    bool cancelled = false;
    QString lastFinalDir; // the final folder of the last file that finished, empty when none did
};

// What the desktop around the window hears of a batch (keeping the machine
// awake, progress on the taskbar, a notice at the end), and what the command
// line reports of each file. Every method runs on the UI thread: the worker posts
// each call there, in order with what it shows.
class BatchEvents {
public:
    virtual ~BatchEvents() = default;
    // The batch's files (full paths), in the order they will run.
    virtual void batchStarted(const QStringList& files) = 0;
    // The bar's fraction of the whole batch (0 to 1), and how many files have not finished yet.
    virtual void batchProgress(double fraction, int filesLeft) = 0;
    virtual void batchEnded(const BatchOutcome& outcome) = 0;

    // File `index` (from 1) of the batch starts, is `fraction` (0 to 1) done, has
    // finished with its stems in `finalDir` (the files the selection made, full
    // paths), or failed with a failure of `kind`.
    virtual void fileStarted(int /*index*/, const QString& /*path*/) {}
    virtual void fileProgress(int /*index*/, double /*fraction*/, double /*batchFraction*/, const QString& /*timeLeft*/)
    {
    }
    virtual void fileDone(int /*index*/, const QString& /*finalDir*/, const QStringList& /*outputs*/) {}
    virtual void fileFailed(int /*index*/, const QString& /*kind*/, const QString& /*message*/) {}
};

} // namespace velmo
