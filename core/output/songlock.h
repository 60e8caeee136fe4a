#pragma once

#include <QString>

#include <functional>

namespace velmo {

// Keeps two separations of the same song from writing its folders at once,
// whether they run in one Velmo or in several (two scripted runs, a retried
// task): an advisory lock on the source file, held while its song is separated
// and finalised. The second waits and then replaces the first's stems, so one
// complete result is left either way.
//
// A source that cannot be opened or locked (a missing file, a file system
// without locks) is separated without the lock: the engine reports the first
// as it always has, and the lock is a courtesy between runs, not a gate.
class SongLock {
public:
    // Waits for the lock until `stop` answers true (asked every few milliseconds).
    SongLock(const QString& sourcePath, const std::function<bool()>& stop);
    ~SongLock();
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace velmo
