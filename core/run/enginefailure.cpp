/*
 * Formats the exit code as a decimal, so -9 gives "demucs failed (code -9)".
 */
#include "core/run/enginefailure.h"

namespace velmo {

QString engineFailedMessage(long long code)
{
    return QStringLiteral("demucs failed (code %1)").arg(code);
}

} // namespace velmo
