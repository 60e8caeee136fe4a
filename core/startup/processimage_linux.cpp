#include "core/startup/processimage.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace velmo {

QString currentExecutable()
{
    // Executing "/proc/self/exe" itself would name the process "exe" (the
    // kernel names it after the path it was started from): resolve it first.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString replaceProcessImage(const QString& executable, char** argv)
{
    if (executable.isEmpty())
        return QStringLiteral("the executable cannot be found");
    execv(QFile::encodeName(executable).constData(), argv);
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace velmo
