#include "inprocess/progresshook.h"

#include <cmath>
#include <optional>

namespace py = pybind11;

namespace velmo {

namespace {

// A counter's total or count as a whole number; nothing when it is unset or not a
// finite number.
std::optional<long long> wholeNumber(py::handle value)
{
    if (!value || value.is_none())
        return std::nullopt;
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow != 0 || (n == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return std::nullopt;
        }
        return n;
    }
    if (PyFloat_Check(value.ptr())) {
        const double d = PyFloat_AsDouble(value.ptr());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    return std::nullopt;
}

std::optional<long long> attribute(py::handle self, const char* name)
{
    if (!py::hasattr(self, name))
        return std::nullopt;
    return wholeNumber(self.attr(name));
}

// Advance: honour a cancel first, then let the base count, then report.
py::object hookUpdate(HookContext& context, py::handle base, py::handle self, py::handle steps)
{
    if (context.active && context.stop.stop_requested()) {
        PyErr_SetString(cancelledByUserType().ptr(), "cancelled by user");
        throw py::error_already_set();
    }
    py::object result = base.attr("update")(self, steps);
    if (context.active) {
        const std::optional<int> pct =
            context.state.advanced(attribute(self, "total"), attribute(self, "n").value_or(0));
        if (pct && context.report)
            context.report(0, 1, *pct);
    }
    return result;
}

py::object hookClose(HookContext& context, py::handle base, py::handle self)
{
    if (context.active) {
        // Each counter gets a number of its own at its first close, so that its
        // chunks are counted once however often it is closed.
        if (!py::hasattr(self, "_velmo_counter"))
            self.attr("_velmo_counter") = py::int_(context.nextCounter++);
        const long long counter = self.attr("_velmo_counter").cast<long long>();
        context.state.closed(counter, attribute(self, "total"), attribute(self, "n").value_or(0));
    }
    return base.attr("close")(self);
}

py::object makeProgressHook(const py::object& base, const std::shared_ptr<HookContext>& context)
{
    py::dict body;
    body["__module__"] = py::str("velmo");
    body["__doc__"] = py::str("Velmo's stand-in for the engine's progress counter during one engine call.");
    // Made through the base's own metaclass, as a class statement would.
    const py::object metaclass = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())));
    py::object hook = metaclass("ProgressHook", py::make_tuple(base), body);

    hook.attr("update") =
        py::cpp_function([context, base](py::object self, py::object n) { return hookUpdate(*context, base, self, n); },
                         py::name("update"), py::is_method(hook), py::arg("n") = 1);
    hook.attr("close") = py::cpp_function([context, base](py::object self) { return hookClose(*context, base, self); },
                                          py::name("close"), py::is_method(hook));
    return hook;
}

} // namespace

py::handle cancelledByUserType()
{
    // Made once and kept for the life of the interpreter, which is never finalised.
    static PyObject* type = [] {
        PyObject* made = PyErr_NewExceptionWithDoc(
            "velmo.CancelledByUser", "Cancel was pressed; the engine abandons the file.", PyExc_BaseException, nullptr);
        if (!made)
            throw py::error_already_set();
        return made;
    }();
    return type;
}

ProgressHookInstallation::ProgressHookInstallation(const std::shared_ptr<HookContext>& context)
    : m_swap(py::module_::import("tqdm"), "tqdm",
             [&context](const py::object& original) { return makeProgressHook(original, context); })
{
}

} // namespace velmo
