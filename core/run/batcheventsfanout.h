#pragma once

#include "core/run/batchevents.h"

#include <QList>

#include <memory>

namespace velmo {

// One batch's events for any number of listeners (the window, the desktop around
// it, the player): each call goes to every listener, in the order they were
// added. Lives in the UI thread, as BatchEvents' calls do; app/ wires the
// listeners, and a listener that is null is left out.
class BatchEventsFanOut final : public BatchEvents {
public:
    BatchEventsFanOut() = default;
    explicit BatchEventsFanOut(const QList<std::shared_ptr<BatchEvents>>& listeners);

    void add(std::shared_ptr<BatchEvents> listener);

    void batchStarted(const QStringList& files) override;
    void batchProgress(double fraction, int filesLeft) override;
    void batchEnded(const BatchOutcome& outcome) override;
    void fileStarted(int index, const QString& path) override;
    void fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft) override;
    void fileDone(int index, const QString& finalDir, const QStringList& outputs) override;
    void fileFailed(int index, const QString& kind, const QString& message) override;

private:
    QList<std::shared_ptr<BatchEvents>> m_listeners;
};

} // namespace velmo
