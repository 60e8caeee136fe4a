/*
 * Runs child processes under numbers that are their slots in one list. start() adds a child;
 * finish() drains its output, waits and then reaps it, leaving the slot null so that other numbers
 * keep their meaning. The blocking calls work on a copied shared pointer with the mutex released,
 * so a stop can still kill the child being waited for.
 */
#include "core/process/childgroup.h"

#include "core/common/failure.h"

namespace velmo {

// A stop requested beforehand runs the callback right here, so m_onStop is declared last: the
// mutex and the list exist before it and outlive it.
ChildGroup::ChildGroup(std::stop_token stop)
    : m_stop(std::move(stop)), m_onStop(m_stop, std::function<void()>([this] { killAll(); }))
{
}

ChildGroup::~ChildGroup()
{
    killAll();
    for (int id = 0; id < static_cast<int>(m_children.size()); ++id) {
        std::shared_ptr<ChildProcess> child;
        {
            const std::lock_guard lock(m_mutex);
            child = m_children[static_cast<size_t>(id)];
        }
        if (!child)
            continue;
        // Killed: its output ends at once; drained so that its exit is certain.
        while (!child->read().isEmpty()) {
        }
        child->waitForExit();
        reap(id);
    }
}

void ChildGroup::throwIfStopped() const
{
    if (m_stop.stop_requested())
        throw CancelledByUser();
}

int ChildGroup::start(const QString& program, const QStringList& arguments)
{
    throwIfStopped();
    std::shared_ptr<ChildProcess> child = ChildProcess::start(program, arguments, {}, ChildProcess::Input::None);
    int id = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_children.push_back(child);
        id = static_cast<int>(m_children.size()) - 1;
    }
    // A stop that came while it started found it not yet in the list.
    if (m_stop.stop_requested())
        child->kill();
    return id;
}

int ChildGroup::finish(int id, const std::function<void(QByteArrayView)>& onOutput)
{
    std::shared_ptr<ChildProcess> child;
    {
        const std::lock_guard lock(m_mutex);
        child = m_children.at(static_cast<size_t>(id));
    }
    // Already reaped: a second finish() answers 0, not the earlier exit code.
    if (!child)
        return 0;
    for (;;) {
        const QByteArray chunk = child->read();
        if (chunk.isEmpty())
            break;
        if (onOutput)
            onOutput(chunk);
    }
    // Waits without collecting the child, so its process id stays valid for killAll() until reap()
    // has emptied the slot.
    child->waitForExit();
    return reap(id);
}

int ChildGroup::reap(int id)
{
    std::shared_ptr<ChildProcess> child;
    {
        // Out of the stop's reach before its process id is given back.
        const std::lock_guard lock(m_mutex);
        child.swap(m_children.at(static_cast<size_t>(id)));
    }
    return child ? child->reap() : 0;
}

void ChildGroup::killAll()
{
    const std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<ChildProcess>& child : m_children)
        if (child)
            child->kill();
}

} // namespace velmo
