#include "core/common/oserror.h"

#include <cstring>

namespace velmo {

QString errnoMessage(int error, const QString& path)
{
    return QStringLiteral("[Errno %1] %2: '%3'").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

} // namespace velmo
