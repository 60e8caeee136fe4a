/*
 * Answers get_model calls from one kept result while the arguments and torch hub folder match;
 * otherwise drops it and calls the original loader.
 */
#include "inprocess/modelkeeper.h"

namespace py = pybind11;

namespace velmo {

void ModelKeeper::release()
{
    m_model = py::object();
    m_key = py::object();
}

py::object ModelKeeper::load(const py::object& loader, const py::args& args, const py::kwargs& kwargs)
{
    // Sorted so that keyword order does not matter: (a=1, b=2) and (b=2, a=1) give one key.
    const py::object items = py::module_::import("builtins").attr("sorted")(kwargs.attr("items")());
    const py::object key = py::make_tuple(args, items, py::module_::import("torch.hub").attr("get_dir")());
    if (m_model && m_key.equal(key))
        return m_model;
    // The kept bag goes before the next one comes: never two in memory.
    release();
    py::object model = loader(*args, **kwargs);
    // Stored only once the loader has returned: if it throws, the keeper stays empty.
    m_key = key;
    m_model = model;
    return model;
}

ModelKeeper::Installation::Installation(const std::shared_ptr<ModelKeeper>& keeper)
    : m_swap(py::module_::import("demucs.pretrained"), "get_model", [&keeper](const py::object& loader) {
          return py::cpp_function(
              [keeper, loader](const py::args& args, const py::kwargs& kwargs) {
                  return keeper->load(loader, args, kwargs);
              },
              py::name("get_model"));
      })
{
}

} // namespace velmo
