#pragma once

#include <QString>

namespace velmo {

// An operating system error as Python words it, which the error log and the
// status line have always shown: "[Errno 2] No such file or directory: '<path>'".
QString errnoMessage(int error, const QString& path);

} // namespace velmo
