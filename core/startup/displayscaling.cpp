#include "core/startup/displayscaling.h"

namespace velmo {

std::optional<double> readDpiFactor(const DisplayApi& api)
{
    if (!api.getDC || !api.getDeviceCaps || !api.releaseDC)
        return std::nullopt;
    const std::uintptr_t screen = api.getDC(0);
    if (screen == 0)
        return std::nullopt;
    const int dpi = api.getDeviceCaps(screen, LOGPIXELSX);
    api.releaseDC(0, screen);
    if (dpi <= 0)
        return std::nullopt;
    return dpi / 96.0;
}

std::optional<double> declareDpiAwareness(const DisplayApi& api)
{
    if (!api.setProcessDpiAwareness)
        return std::nullopt;
    api.setProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
    return readDpiFactor(api);
}

} // namespace velmo
