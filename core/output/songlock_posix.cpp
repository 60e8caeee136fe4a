#include "core/output/songlock.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmo {

SongLock::SongLock(const QString& sourcePath, const std::function<bool()>& stop)
{
    // Close-on-exec: no engine or ffmpeg started meanwhile keeps the lock alive.
    m_fd = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    while (!(stop && stop())) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SongLock::~SongLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock too
}

} // namespace velmo
