#include "inprocess/downloadhook.h"

#include "core/run/modeldownload.h"
#include "inprocess/progresshook.h"

#include <pybind11/eval.h>

#include <string>

namespace py = pybind11;

namespace velmo {

// Shared by the hook's counters and the installation. Counters can outlive the call
// (a failed fetch leaves one to the garbage collector), so the installation switches
// the context off when it goes and a late counter then only counts.
struct DownloadHookContext {
    std::stop_token stop;
    DownloadReport report;
    int checkpoints = 0; // of the model being loaded
    bool active = true;
    int started = 0;
};

namespace {

// The counter's methods call back into C++ for what only the engine call knows.
const char* const HOOK_SOURCE = R"(
def make_download_hooks(base_fetch, base_counter, begin, advance):
    def download_url_to_file(*args, **kwargs):
        begin()
        return base_fetch(*args, **kwargs)

    class DownloadCounter(base_counter):
        """Velmo's stand-in for torch.hub's download counter during one engine call."""

        def update(self, n=1):
            advance(None)
            result = super().update(n)
            total = self.total
            if total:
                pct = min(100, int(self.n * 100 // total))
                if pct != getattr(self, "_velmo_pct", 0):
                    self._velmo_pct = pct
                    advance(pct)
            return result

    DownloadCounter.__module__ = "velmo"
    return download_url_to_file, DownloadCounter
)";

} // namespace

DownloadHookInstallation::DownloadHookInstallation(std::stop_token stop, DownloadReport report, int checkpoints)
    : m_context(
          std::make_shared<DownloadHookContext>(DownloadHookContext{std::move(stop), std::move(report), checkpoints}))
{
    m_hub = py::module_::import("torch.hub");
    m_originalFetch = m_hub.attr("download_url_to_file");
    m_originalCounter = m_hub.attr("tqdm");

    py::dict scope;
    py::exec(HOOK_SOURCE, scope);
    const std::shared_ptr<DownloadHookContext> context = m_context;
    // A fetch begins before its connection is made, so that a refused one is seen too.
    const py::cpp_function begin([context] {
        const int model = ++context->started;
        if (context->active && context->report)
            context->report(model, context->checkpoints, 0);
    });
    // With a percentage: report it; without: the moment before a block is counted,
    // where a Cancel stops the fetch.
    const py::cpp_function advance([context](py::object pct) {
        if (!context->active)
            return;
        if (pct.is_none()) {
            if (context->stop.stop_requested()) {
                PyErr_SetString(cancelledByUserType().ptr(), "cancelled by user");
                throw py::error_already_set();
            }
            return;
        }
        if (context->report)
            context->report(context->started, context->checkpoints, pct.cast<int>());
    });
    const py::tuple hooks = scope["make_download_hooks"](m_originalFetch, m_originalCounter, begin, advance);
    m_hub.attr("download_url_to_file") = hooks[0];
    m_hub.attr("tqdm") = hooks[1];
}

DownloadHookInstallation::~DownloadHookInstallation()
{
    m_context->active = false;
    m_context->report = nullptr;
    if (PyObject_SetAttrString(m_hub.ptr(), "download_url_to_file", m_originalFetch.ptr()) != 0)
        PyErr_Clear();
    if (PyObject_SetAttrString(m_hub.ptr(), "tqdm", m_originalCounter.ptr()) != 0)
        PyErr_Clear();
}

bool raisedWhileFetchingWeights(const py::error_already_set& error)
{
    try {
        if (!error.trace() || error.trace().is_none())
            return false;
        const py::list frames = py::module_::import("traceback").attr("extract_tb")(error.trace());
        for (const py::handle frame : frames) {
            const std::string file = py::str(frame.attr("filename")).cast<std::string>();
            if (file.size() >= 13 && file.compare(file.size() - 13, 13, "/torch/hub.py") == 0)
                return true;
        }
    } catch (const std::exception&) {
        PyErr_Clear();
    }
    return false;
}

} // namespace velmo
