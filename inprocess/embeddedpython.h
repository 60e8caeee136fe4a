#pragma once

namespace velmo {

// Starts the embedded Python interpreter the first time it is asked for, on the
// calling thread, and leaves it running for the rest of the process: torch's
// native parts abort when an interpreter is finalised and started again. The
// interpreter is the engine's environment (VELMO_ENGINE_VENV at build time): its
// `sys.executable` is that environment's python, and its `sys.path` holds the
// environment's site-packages (the engine) and, through the environment,
// Debian's dist-packages (torch). A build with VELMO_ENGINE_SITE (the Debian
// package) has no environment: the interpreter is the system's python, with that
// folder of engine packages first on `sys.path`, and it writes no bytecode. The
// environment variables of the process do not change how it starts (no
// PYTHONPATH, PYTHONHOME or user site).
// The engine's libraries (torch, OpenBLAS) read their thread settings from the
// environment once, when they load: start-up puts them there before any thread
// starts (prepareEngineEnvironment), and nothing here changes the environment.
//
// On return the calling thread does not hold the GIL; callers take it with
// pybind11::gil_scoped_acquire for as long as they use Python. Throws Failure
// when the interpreter cannot be started; it is then never tried again.
void ensureEmbeddedPython();

// The interpreter that the embedded one stands for (its `sys.executable`).
const char* embeddedPythonExecutable();
// The folder of engine packages it puts first on `sys.path` (VELMO_ENGINE_SITE), or
// "" when the interpreter is an environment's python that finds them itself.
const char* embeddedEngineSite();

} // namespace velmo
