#pragma once

// Internal to the in-process engine; every function here needs the GIL.

#include "inprocess/engineattribute.h"

#include <pybind11/pybind11.h>

#include <memory>

namespace velmo {

// Keeps the engine's bag of models from one file of a batch to the next, so that
// the engine loads it once per batch instead of once per file.
//
// The seam is the engine's model loader `demucs.pretrained.get_model`, which its
// entry reaches through `get_model_from_args`, a lookup in the loader's module at
// every call. For the duration of a call a stand-in takes its place that hands
// out the kept bag when asked for the same one again: same arguments, and the
// same checkpoint folder (torch.hub.get_dir(), which follows TORCH_HOME). Nothing
// else of the engine changes: its entry still parses the arguments, prints the
// bag line, moves the bag to the CPU and to evaluation mode, and separates. A
// separation only reads the bag (it runs each model in evaluation mode without
// gradients and moves it back to the device it came from), and loading a bag
// draws nothing from the random source of the engine's shifts, so the kept bag
// separates exactly as a fresh one would. An engine release that no longer
// loads through this function simply loads every time, as before.
//
// At most one bag is kept, and the kept one is dropped before a different one is
// loaded, so two are never in memory at once.
class ModelKeeper {
public:
    bool holdsModel() const { return static_cast<bool>(m_model); }
    void release();

    // Swaps the stand-in in for the lifetime of the object.
    class Installation {
    public:
        explicit Installation(const std::shared_ptr<ModelKeeper>& keeper);

    private:
        EngineAttributeSwap m_swap;
    };

private:
    pybind11::object load(const pybind11::object& loader, const pybind11::args& args, const pybind11::kwargs& kwargs);

    pybind11::object m_key;
    pybind11::object m_model;
};

} // namespace velmo
