#pragma once

// Internal to the in-process engine; every function here needs the GIL.

#include "core/run/engine.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>

namespace velmo {

struct DownloadHookContext;

// A first run fetches the model's checkpoints through torch.hub, which counts the
// bytes with a counter type of its own (`torch.hub.tqdm`), not the engine's. For
// one engine call this puts a subclass of that type in its place that reports
// each checkpoint's progress (numbered in the order they start) and stops the
// fetch at the next block after Cancel; the remembered type goes back when the
// installation goes out of scope, whatever the outcome of the call.
class DownloadHookInstallation {
public:
    DownloadHookInstallation(const std::atomic<bool>& cancel_requested, DownloadReport report);
    ~DownloadHookInstallation();

    DownloadHookInstallation(const DownloadHookInstallation&) = delete;
    DownloadHookInstallation& operator=(const DownloadHookInstallation&) = delete;

private:
    std::shared_ptr<DownloadHookContext> m_context;
    pybind11::object m_hub;
    pybind11::object m_original;
};

// Whether the exception in hand was raised while torch.hub fetched weights (a
// refused connection, a cut-off transfer, a checkpoint whose hash does not match).
bool raisedWhileFetchingWeights(const pybind11::error_already_set& error);

} // namespace velmo
