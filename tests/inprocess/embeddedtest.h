#pragma once

// Looks into the embedded interpreter from the in-process engine tests. Every
// function takes the GIL itself; none may be called while holding it.

#include "core/run/engine.h"

#include <pybind11/embed.h>

#include <string>

namespace velmo::test {

// Starts the embedded interpreter (once per process) the way the engine does.
void startPython();

// Runs Python statements in the interpreter's __main__ namespace.
void runPython(const std::string& code);

// Evaluates a Python expression in __main__ and answers it as a string (str()).
std::string evalPython(const std::string& expression);

// True when the engine's counter type is its own again: `tqdm.tqdm` is the
// class defined by tqdm, and the engine's module sees that same one.
bool engineCounterTypeIsOwn();

// Stands a Python function in for the engine's entry `demucs.separate.main` for
// the object's lifetime. `source` defines `main(argv)` in a fresh namespace; the
// namespace is published in __main__ as `standin`, so tests can read what it recorded.
class StandInEntry {
public:
    explicit StandInEntry(const std::string& source);
    ~StandInEntry();
    StandInEntry(const StandInEntry&) = delete;
    StandInEntry& operator=(const StandInEntry&) = delete;
};

// Reports for an engine call that only records progress.
EngineReports progressOnly(ProgressReport progress);

} // namespace velmo::test
