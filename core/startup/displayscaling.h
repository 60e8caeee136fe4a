#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velmo {

// The Windows display interfaces that start-up and the file list use, as
// replaceable calls so that tests can play any screen. An empty function
// stands for an interface that this system does not have. Handles are passed
// as plain integers (0 is the null handle).
struct DisplayApi {
    // SetProcessDpiAwareness(awareness); its result is of no interest.
    std::function<void(int awareness)> setProcessDpiAwareness;
    // GetDC(window); 0 when it fails.
    std::function<std::uintptr_t(std::uintptr_t window)> getDC;
    // GetDeviceCaps(dc, index).
    std::function<int(std::uintptr_t dc, int index)> getDeviceCaps;
    // ReleaseDC(window, dc).
    std::function<int(std::uintptr_t window, std::uintptr_t dc)> releaseDC;
};

// The system's own interfaces: the real calls on Windows, none elsewhere.
DisplayApi nativeDisplayApi();

inline constexpr int PROCESS_SYSTEM_DPI_AWARE = 1;
inline constexpr int LOGPIXELSX = 88;

// The screen's horizontal logical DPI divided by 96, read from the whole
// screen's device context, which is always released again once it was got;
// nothing when any step fails or is missing, or the DPI is not positive.
std::optional<double> readDpiFactor(const DisplayApi& api);

// Start-up: declares the process system-DPI-aware, then reads the factor. A
// missing awareness call abandons the rest; nothing means "do not scale".
std::optional<double> declareDpiAwareness(const DisplayApi& api);

} // namespace velmo
