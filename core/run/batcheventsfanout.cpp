/*
 * Repeats each batch event to a list of listeners, one after another in the calling thread. Both
 * ways of filling the list go through add(), which drops null pointers, so the loops call their
 * entries unchecked. The list shares ownership of its listeners.
 */
#include "core/run/batcheventsfanout.h"

namespace velmo {

BatchEventsFanOut::BatchEventsFanOut(const QList<std::shared_ptr<BatchEvents>>& listeners)
{
    for (const std::shared_ptr<BatchEvents>& listener : listeners)
        add(listener);
}

void BatchEventsFanOut::add(std::shared_ptr<BatchEvents> listener)
{
    if (listener)
        m_listeners.append(std::move(listener));
}

void BatchEventsFanOut::batchStarted(const QStringList& files)
{
    // The const view keeps the loop from detaching the shared list. A listener must not call add()
    // from its handler, since appending can move the entries being walked.
    for (const auto& listener : std::as_const(m_listeners))
        listener->batchStarted(files);
}

void BatchEventsFanOut::batchProgress(double fraction, int filesLeft)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->batchProgress(fraction, filesLeft);
}

void BatchEventsFanOut::batchEnded(const BatchOutcome& outcome)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->batchEnded(outcome);
}

// BatchEvents gives the per-file events empty bodies, so one not forwarded here would be lost
// without a compile error.
void BatchEventsFanOut::fileStarted(int index, const QString& path)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->fileStarted(index, path);
}

void BatchEventsFanOut::fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->fileProgress(index, fraction, batchFraction, timeLeft);
}

void BatchEventsFanOut::fileDone(int index, const QString& finalDir, const QStringList& outputs)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->fileDone(index, finalDir, outputs);
}

void BatchEventsFanOut::fileFailed(int index, const QString& kind, const QString& message)
{
    for (const auto& listener : std::as_const(m_listeners))
        listener->fileFailed(index, kind, message);
}

} // namespace velmo
