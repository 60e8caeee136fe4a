// _best_demucs_device() on macOS, the only system with a Metal device; the build
// picks this file there and devicechoice_other.cpp everywhere else.
#include "core/run/devicechoice.h"

#include <dlfcn.h>

namespace velmo {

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

std::optional<QString> _best_demucs_device()
{
    return chooseDemucsDevice(true, libtorchHasMps);
}

} // namespace velmo
