/*
 * Rebinds one attribute in a Python module and in the loaded demucs modules that share the object:
 * the constructor gathers the owners, then patches them, and restore() undoes the recorded ones.
 */
#include "inprocess/engineattribute.h"

namespace py = pybind11;

namespace velmo {

EngineAttributeSwap::EngineAttributeSwap(const py::module_& home, const char* name,
                                         const std::function<py::object(const py::object& original)>& makeStandIn)
    : m_name(name)
{
    m_original = home.attr(name);

    std::vector<py::object> owners{home};
    // A copied list, because hasattr below can run module code that imports more and changes
    // sys.modules.
    const py::list modules(py::module_::import("sys").attr("modules").attr("items")());
    for (const py::handle item : modules) {
        const py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
        if (!py::isinstance<py::str>(entry[0]))
            continue;
        const std::string module = entry[0].cast<std::string>();
        if (module != "demucs" && module.rfind("demucs.", 0) != 0)
            continue;
        const py::object owner = entry[1];
        if (owner.is(home) || !py::hasattr(owner, name))
            continue;
        // Identity decides: a module with a different object under this name keeps it.
        if (py::object(owner.attr(name)).is(m_original))
            owners.push_back(owner);
    }

    const py::object standIn = makeStandIn(m_original);
    try {
        for (const py::object& owner : owners) {
            owner.attr(name) = standIn;
            m_places.push_back(owner);
        }
    } catch (...) {
        // No destructor runs for a constructor that throws, so the owners already patched are put
        // back here.
        restore();
        throw;
    }
}

EngineAttributeSwap::~EngineAttributeSwap()
{
    restore();
}

void EngineAttributeSwap::restore() noexcept
{
    for (const py::object& owner : m_places) {
        if (PyObject_SetAttrString(owner.ptr(), m_name.c_str(), m_original.ptr()) != 0)
            PyErr_Clear();
    }
    m_places.clear();
}

} // namespace velmo
