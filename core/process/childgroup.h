#pragma once

#include "core/process/childprocess.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace velmo {

// Children that run side by side for one piece of work (a song's encoders) and
// stop together: a stop requested on `stop` kills every one still running, at
// once, from the thread that requests it, and the work then ends as cancelled.
// Each child's standard input is empty, so none can wait for a key.
//
// Owned by the thread that starts the children, which must outlive them
// (ChildProcess): the batch worker. The stop callback takes the one lock, which is
// never held while a child is read or waited for.
class ChildGroup {
public:
    explicit ChildGroup(std::stop_token stop);
    // Kills and reaps whatever is still running.
    ~ChildGroup();
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    // Starts a child and answers its number. Throws CancelledByUser once the stop
    // has been requested (nothing is started then), Failure when it cannot start.
    int start(const QString& program, const QStringList& arguments);
    // Reads child `id`'s output (standard output and error, merged) to its end,
    // hands each piece to `onOutput` as it comes, waits for the child and answers
    // its exit code (the negative signal number when a signal ended it, as a stop does).
    int finish(int id, const std::function<void(QByteArrayView)>& onOutput = {});

    bool stopRequested() const { return m_stop.stop_requested(); }
    // CancelledByUser when the stop has been requested.
    void throwIfStopped() const;

private:
    void killAll();
    int reap(int id);

    std::stop_token m_stop;
    std::mutex m_mutex;
    // Indexed by number; a reaped child's slot is empty, so the stop never signals
    // a process id that is no longer ours.
    std::vector<std::shared_ptr<ChildProcess>> m_children;
    std::stop_callback<std::function<void()>> m_onStop;
};

} // namespace velmo
