// _best_demucs_device() where there is no Metal device (every system but macOS,
// which builds devicechoice_mac.cpp instead): the engine picks its own.
#include "core/run/devicechoice.h"

namespace velmo {

std::optional<QString> _best_demucs_device()
{
    return chooseDemucsDevice(false, {});
}

} // namespace velmo
