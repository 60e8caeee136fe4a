#include "inprocess/embeddedpython.h"

#include "core/common/failure.h"

#include <pybind11/embed.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmo {

namespace {

std::mutex startMutex;
bool started = false;                   // guarded by startMutex
std::optional<std::string> startFailed; // guarded by startMutex

void startInterpreter()
{
    PyConfig config;
    // Isolated: the user's PYTHONPATH, PYTHONHOME and user site must not decide
    // which torch the engine runs on.
    PyConfig_InitIsolatedConfig(&config);
    // The application owns its signals; Ctrl-C must not turn into KeyboardInterrupt.
    config.install_signal_handlers = 0;
    // Setting the executable to the environment's python makes the interpreter
    // find the environment (pyvenv.cfg) exactly as that python would. Without an
    // environment it is the system's python with its own dist-packages.
    const PyStatus status = PyConfig_SetBytesString(&config, &config.executable, embeddedPythonExecutable());
    if (PyStatus_Exception(status)) {
        PyConfig_Clear(&config);
        throw std::runtime_error(status.err_msg ? status.err_msg : "cannot configure Python");
    }
#ifdef VELMO_ENGINE_SITE
    // The engine's folder belongs to the package manager: nothing may be written
    // into it, whoever runs the program (a purge would leave the caches behind).
    config.write_bytecode = 0;
#endif
    pybind11::initialize_interpreter(&config, 0, nullptr, false);
#ifdef VELMO_ENGINE_SITE
    // Ahead of the system's dist-packages, so that the pinned engine release wins
    // over any other copy of the same packages the system may have.
    pybind11::module_::import("sys").attr("path").attr("insert")(0, VELMO_ENGINE_SITE);
#endif
    // Give the GIL away for good: from now on every user takes it for its call only.
    PyEval_SaveThread();
}

} // namespace

const char* embeddedPythonExecutable()
{
    return VELMO_ENGINE_PYTHON_EXE;
}

const char* embeddedEngineSite()
{
#ifdef VELMO_ENGINE_SITE
    return VELMO_ENGINE_SITE;
#else
    return "";
#endif
}

void ensureEmbeddedPython()
{
    const std::lock_guard lock(startMutex);
    if (started)
        return;
    if (startFailed)
        throw Failure(QStringLiteral("EngineError"), QString::fromStdString(*startFailed));
    try {
        startInterpreter();
        started = true;
    } catch (const std::exception& e) {
        // A half-started interpreter cannot be started again.
        startFailed = std::string("cannot start the embedded Python: ") + e.what();
        throw Failure(QStringLiteral("EngineError"), QString::fromStdString(*startFailed));
    }
}

} // namespace velmo
