#pragma once

// Internal to the in-process engine; needs the GIL.

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <vector>

namespace velmo {

// Puts a stand-in in place of `home.name` for its lifetime, in every place where
// the engine looks it up: `home` itself and any engine module (demucs, demucs.*)
// that imported the same object by name. Puts the original back when it goes out
// of scope, whatever the outcome of the engine call. The original is looked up
// afresh every time, never cached, and handed to `makeStandIn`.
class EngineAttributeSwap {
public:
    EngineAttributeSwap(const pybind11::module_& home, const char* name,
                        const std::function<pybind11::object(const pybind11::object& original)>& makeStandIn);
    ~EngineAttributeSwap();

    EngineAttributeSwap(const EngineAttributeSwap&) = delete;
    EngineAttributeSwap& operator=(const EngineAttributeSwap&) = delete;

private:
    void restore() noexcept;

    std::string m_name;
    pybind11::object m_original;
    std::vector<pybind11::object> m_places; // each holds the stand-in as its `m_name`
};

} // namespace velmo
