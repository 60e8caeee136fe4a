#include "embeddedtest.h"

#include "core/startup/engineenvironment.h"
#include "inprocess/embeddedpython.h"

namespace py = pybind11;

namespace velmo::test {

namespace {

// An engine test's process starts as the packaged build does, where the engine
// runs in-process: its thread count and allocator settings in place before the
// application object and any thread exist (start-up's prepareEngineEnvironment).
[[maybe_unused]] const bool engineEnvironmentPrepared = [] {
    prepareEngineEnvironment({true, {}, QStringLiteral("/nonexistent")});
    return true;
}();

} // namespace

EngineReports progressOnly(ProgressReport progress)
{
    EngineReports reports;
    reports.progress = std::move(progress);
    return reports;
}

void startPython()
{
    ensureEmbeddedPython();
}

void runPython(const std::string& code)
{
    startPython();
    const py::gil_scoped_acquire gil;
    py::exec(code, py::module_::import("__main__").attr("__dict__"));
}

std::string evalPython(const std::string& expression)
{
    startPython();
    const py::gil_scoped_acquire gil;
    return py::str(py::eval(expression, py::module_::import("__main__").attr("__dict__"))).cast<std::string>();
}

bool engineCounterTypeIsOwn()
{
    return evalPython("__import__('tqdm').tqdm is __import__('tqdm.std').std.tqdm and "
                      "__import__('demucs.apply').apply.tqdm.tqdm is __import__('tqdm.std').std.tqdm") == "True";
}

StandInEntry::StandInEntry(const std::string& source)
{
    startPython();
    const py::gil_scoped_acquire gil;
    const py::object main = py::module_::import("__main__").attr("__dict__");
    main["standin_source"] = py::str(source);
    py::exec(R"(
import demucs.separate
standin = {}
exec(compile(standin_source, "<stand-in engine>", "exec"), standin)
engine_main = demucs.separate.main
demucs.separate.main = standin["main"]
)",
             main);
}

StandInEntry::~StandInEntry()
{
    runPython("demucs.separate.main = engine_main\n");
}

} // namespace velmo::test
