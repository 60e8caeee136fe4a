#pragma once

// Internal to the in-process engine; every function here needs the GIL.

#include "core/run/engine.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <stop_token>

namespace velmo {

struct DownloadHookContext;

// A first run fetches the model's checkpoints through torch.hub, which counts the
// bytes with a counter type of its own (`torch.hub.tqdm`), not the engine's. For
// one engine call this wraps torch.hub's fetch, to number each checkpoint as its
// fetch begins (before it connects), and puts a subclass of that counter type in
// its place, to report how much of it is in and to stop the fetch at the next
// block after Cancel. Both go back when the installation goes out of scope,
// whatever the outcome of the call.
class DownloadHookInstallation {
public:
    // `checkpoints`: how many the model being loaded has ("Downloading model k/N").
    DownloadHookInstallation(std::stop_token stop, DownloadReport report, int checkpoints);
    ~DownloadHookInstallation();

    DownloadHookInstallation(const DownloadHookInstallation&) = delete;
    DownloadHookInstallation& operator=(const DownloadHookInstallation&) = delete;

private:
    std::shared_ptr<DownloadHookContext> m_context;
    pybind11::object m_hub;
    pybind11::object m_originalFetch;
    pybind11::object m_originalCounter;
};

// Whether the exception in hand was raised while torch.hub fetched weights (a
// refused connection, a cut-off transfer, a checkpoint whose hash does not match).
bool raisedWhileFetchingWeights(const pybind11::error_already_set& error);

} // namespace velmo
