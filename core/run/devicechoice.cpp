#include "core/run/devicechoice.h"

#ifdef __APPLE__
#include <dlfcn.h>
#endif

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

#ifdef __APPLE__
namespace {

// at::hasMPS() from LibTorch, looked up at run time so a missing LibTorch is just "no".
bool libtorchHasMps()
{
    void* lib = dlopen("libtorch_cpu.dylib", RTLD_LAZY | RTLD_LOCAL);
    if (!lib)
        return false;
    using HasMps = bool (*)();
    auto fn = reinterpret_cast<HasMps>(dlsym(lib, "_ZN2at6hasMPSEv"));
    return fn && fn();
}

} // namespace
#endif

std::optional<QString> _best_demucs_device()
{
#ifdef __APPLE__
    return chooseDemucsDevice(true, libtorchHasMps);
#else
    return chooseDemucsDevice(false, {});
#endif
}

} // namespace velmo
