#pragma once

#include <QString>

#include <system_error>

namespace velmo {

// An operating system error as Python words it, which the error log and the
// status line have always shown: "[Errno 2] No such file or directory: '<path>'".
QString errnoMessage(int error, const QString& path);

// The same words for an error the standard library reports, with its own
// message; with two paths as a rename words it: "... : '<from>' -> '<to>'".
QString errnoMessage(const std::error_code& error, const QString& path);
QString errnoMessage(const std::error_code& error, const QString& from, const QString& to);

} // namespace velmo
