#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// Asks LibTorch whether the Metal device is usable; throws or answers false when
// it cannot tell. Only macOS has one.
using MpsQuery = std::function<bool()>;

// The device the engine should use: "mps" on macOS when Metal is available,
// nothing otherwise (the engine then picks its own). Every failure of the query
// counts as "not available".
std::optional<QString> chooseDemucsDevice(bool isMacOS, const MpsQuery& mpsAvailable);

std::optional<QString> _best_demucs_device();

} // namespace velmo
