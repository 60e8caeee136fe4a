#pragma once

// Internal to the in-process engine; every function here needs the GIL.

#include "core/run/counterstate.h"
#include "core/run/engine.h"
#include "inprocess/engineattribute.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <stop_token>
#include <utility>

namespace velmo {

// What every ProgressHook counter of one engine call reaches: the call's counter
// state, the call's stop token and where the percentages go. Counters can outlive
// the call (the garbage collector closes them later), so the call switches the
// context off when it ends and a late counter then only does the base's work.
struct HookContext {
    HookContext(int shifts, std::stop_token stop, ProgressReport report)
        : state(shifts), stop(std::move(stop)), report(std::move(report))
    {
    }

    CounterState state;
    std::stop_token stop;
    ProgressReport report;
    long long nextCounter = 0;
    bool active = true;
};

// The Python exception that a ProgressHook counter raises inside the engine when
// Cancel was pressed. It derives from BaseException, so that the engine's own
// `except Exception` handlers let it through, as they do KeyboardInterrupt.
pybind11::handle cancelledByUserType();

// Puts a ProgressHook, made afresh as a subclass of the engine's current counter
// type `tqdm.tqdm`, in every place where the engine looks that type up (the tqdm
// module, and any engine module that imported the type by name), and puts the
// remembered type back when it goes out of scope, whatever the outcome of the call.
class ProgressHookInstallation {
public:
    explicit ProgressHookInstallation(const std::shared_ptr<HookContext>& context);

private:
    EngineAttributeSwap m_swap;
};

} // namespace velmo
