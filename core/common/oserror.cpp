/*
 * Words an error code, or a number as std::strerror() describes it, together with its paths into
 * one line; the three overloads differ only in where the description comes from.
 */
#include "core/common/oserror.h"

#include <cstring>

namespace velmo {

namespace {

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

QString worded(int error, const QString& description, const QString& paths)
{
    // One arg() call fills all three places, so a "%1" inside a path stays as it is.
    return QStringLiteral("[Errno %1] %2: %3").arg(QString::number(error), description, paths);
}

} // namespace

QString errnoMessage(int error, const QString& path)
{
    return worded(error, QString::fromLocal8Bit(std::strerror(error)), quoted(path));
}

QString errnoMessage(const std::error_code& error, const QString& path)
{
    return worded(error.value(), QString::fromStdString(error.message()), quoted(path));
}

QString errnoMessage(const std::error_code& error, const QString& from, const QString& to)
{
    return worded(error.value(), QString::fromStdString(error.message()),
                  quoted(from) + QStringLiteral(" -> ") + quoted(to));
}

} // namespace velmo
