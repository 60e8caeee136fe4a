/*
 * Answers "mps" or nothing, ruling out other systems and an empty query before the query is
 * called.
 */
#include "core/run/devicechoice.h"

namespace velmo {

std::optional<QString> chooseDemucsDevice(bool isMacOS, const MpsQuery& mpsAvailable)
{
    if (!isMacOS || !mpsAvailable)
        return std::nullopt;
    try {
        if (mpsAvailable())
            return QStringLiteral("mps");
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace velmo
