// nativeDisplayApi() on Windows, the only system that has these interfaces; the
// build picks this file there and displayscaling_other.cpp everywhere else.
#include "core/startup/displayscaling.h"

#include <windows.h>

namespace velmo {

namespace {

// Looks a function up by name so that a system without it (shcore.dll before
// Windows 8.1) counts as not having the interface instead of failing to start.
template <typename FunctionPointer> FunctionPointer lookUp(const wchar_t* library, const char* name)
{
    HMODULE module = GetModuleHandleW(library);
    if (!module)
        module = LoadLibraryW(library);
    if (!module)
        return nullptr;
    const FARPROC proc = GetProcAddress(module, name);
    if (!proc)
        return nullptr;
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

DisplayApi nativeDisplayApi()
{
    using SetAwareness = HRESULT(WINAPI*)(int);
    using GetDc = HDC(WINAPI*)(HWND);
    using GetCaps = int(WINAPI*)(HDC, int);
    using ReleaseDc = int(WINAPI*)(HWND, HDC);

    DisplayApi api;
    if (auto setAwareness = lookUp<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness"))
        api.setProcessDpiAwareness = [setAwareness](int awareness) { setAwareness(awareness); };
    if (auto getDc = lookUp<GetDc>(L"user32.dll", "GetDC"))
        api.getDC = [getDc](std::uintptr_t window) {
            return reinterpret_cast<std::uintptr_t>(getDc(reinterpret_cast<HWND>(window)));
        };
    if (auto getCaps = lookUp<GetCaps>(L"gdi32.dll", "GetDeviceCaps"))
        api.getDeviceCaps = [getCaps](std::uintptr_t dc, int index) {
            return getCaps(reinterpret_cast<HDC>(dc), index);
        };
    if (auto releaseDc = lookUp<ReleaseDc>(L"user32.dll", "ReleaseDC"))
        api.releaseDC = [releaseDc](std::uintptr_t window, std::uintptr_t dc) {
            return releaseDc(reinterpret_cast<HWND>(window), reinterpret_cast<HDC>(dc));
        };
    return api;
}

} // namespace velmo
