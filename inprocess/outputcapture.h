#pragma once

// Internal to the in-process engine; needs the GIL.

#include "core/process/outputtail.h"

#include <pybind11/pybind11.h>

#include <memory>

namespace velmo {

// For the duration of one engine call, copies what the engine writes to
// sys.stdout and sys.stderr (its messages and its progress bars) into `tail`,
// while the text still goes where it went before. The streams are put back
// when this goes out of scope, whatever the outcome of the call; a stream the
// engine kept (a progress counter holds on to one) stops copying then.
class OutputCapture {
public:
    explicit OutputCapture(std::shared_ptr<OutputTail> tail);
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

private:
    pybind11::object m_stdout;
    pybind11::object m_stderr;
    pybind11::list m_tees;
};

// The exception's traceback as Python prints it, ending in "Kind: message"; empty
// when it cannot be formatted.
QString formattedException(pybind11::handle type, pybind11::handle value, pybind11::handle trace);

} // namespace velmo
