#include "inprocess/outputcapture.h"

#include <pybind11/eval.h>

#include <string>

namespace py = pybind11;

namespace velmo {

namespace {

py::object teeType()
{
    py::dict scope;
    py::exec(R"(
class OutputTee:
    """Writes to the stream it stands for and hands a copy of the text to `keep`."""

    def __init__(self, stream, keep):
        self._stream = stream
        self._keep = keep

    def write(self, text):
        keep = self._keep
        if keep is not None:
            keep(text)
        return self._stream.write(text) if self._stream is not None else len(text)

    def flush(self):
        if self._stream is not None:
            self._stream.flush()

    def __getattr__(self, name):
        return getattr(self._stream, name)
)",
             scope);
    return scope["OutputTee"];
}

QString toQString(py::handle text)
{
    // A lone surrogate has no UTF-8 form; the log is better off with a replacement.
    const py::bytes utf8 =
        py::reinterpret_steal<py::bytes>(PyUnicode_AsEncodedString(py::str(text).ptr(), "utf-8", "replace"));
    if (!utf8)
        throw py::error_already_set();
    return QString::fromStdString(std::string(utf8));
}

} // namespace

OutputCapture::OutputCapture(std::shared_ptr<OutputTail> tail)
{
    const py::module_ sys = py::module_::import("sys");
    m_stdout = sys.attr("stdout");
    m_stderr = sys.attr("stderr");
    // Called by the engine's writes, with the GIL held; must never break a write.
    const py::cpp_function keep([tail](py::handle text) {
        try {
            tail->feed(toQString(text));
        } catch (const py::error_already_set&) {
            PyErr_Clear();
        } catch (const std::exception&) {
        }
    });
    const py::object tee = teeType();
    m_tees.append(tee(m_stdout, keep));
    m_tees.append(tee(m_stderr, keep));
    sys.attr("stdout") = m_tees[0];
    sys.attr("stderr") = m_tees[1];
}

OutputCapture::~OutputCapture()
{
    try {
        const py::module_ sys = py::module_::import("sys");
        sys.attr("stdout") = m_stdout;
        sys.attr("stderr") = m_stderr;
        for (const py::handle tee : m_tees)
            tee.attr("_keep") = py::none();
    } catch (const py::error_already_set&) {
        PyErr_Clear();
    }
}

QString formattedException(py::handle type, py::handle value, py::handle trace)
{
    try {
        const py::list lines =
            py::module_::import("traceback")
                .attr("format_exception")(py::reinterpret_borrow<py::object>(type),
                                          py::reinterpret_borrow<py::object>(value),
                                          trace ? py::reinterpret_borrow<py::object>(trace) : py::none());
        QString text;
        for (const py::handle line : lines)
            text += toQString(line);
        return text;
    } catch (const py::error_already_set&) {
        PyErr_Clear();
        return {};
    }
}

} // namespace velmo
