#include "inprocess/inprocessengine.h"

#include "core/common/failure.h"
#include "core/run/devicechoice.h"
#include "core/run/engineargs.h"
#include "core/run/enginefailure.h"
#include "core/run/enginememory.h"
#include "core/run/modeldownload.h"
#include "inprocess/downloadhook.h"
#include "inprocess/embeddedpython.h"
#include "inprocess/engineinterrupter.h"
#include "inprocess/modelkeeper.h"
#include "inprocess/outputcapture.h"
#include "inprocess/progresshook.h"

#include <pybind11/embed.h>

#include <memory>
#include <stop_token>
#include <string>

namespace py = pybind11;

namespace velmo {

namespace {

// Denormal numbers slow the engine's arithmetic down badly on some CPUs; LibTorch
// can flush them to zero. Whether it can or not, the run goes on.
void switchOnFlushDenormal()
{
    try {
        py::module_::import("torch").attr("set_flush_denormal")(true);
    } catch (const std::exception&) {
    }
}

// A windowed process may have no standard streams; the engine writes to them.
void installStreamSinks()
{
    const py::module_ sys = py::module_::import("sys");
    if (!sys.attr("stderr").is_none() && !sys.attr("stdout").is_none())
        return;
    py::dict scope;
    py::exec(R"(
import io

class StreamSink(io.StringIO):
    """Stands in for a missing standard stream. Nothing reads it, so it keeps nothing."""

    def write(self, text):
        return len(text)
)",
             scope);
    for (const char* name : {"stderr", "stdout"}) {
        if (sys.attr(name).is_none())
            sys.attr(name) = scope["StreamSink"]();
    }
}

QString text(py::handle object)
{
    try {
        return QString::fromStdString(py::str(object).cast<std::string>());
    } catch (const std::exception&) {
        PyErr_Clear();
        return {};
    }
}

// "function (file:line)" of the innermost frame of the exception's traceback.
QString innermostFrame(const py::error_already_set& error)
{
    try {
        if (!error.trace() || error.trace().is_none())
            return {};
        const py::list frames = py::module_::import("traceback").attr("extract_tb")(error.trace());
        if (frames.empty())
            return {};
        const py::object frame = frames[frames.size() - 1];
        return text(frame.attr("name")) + QStringLiteral(" (") + text(frame.attr("filename")) + u':' +
               text(frame.attr("lineno")) + u')';
    } catch (const std::exception&) {
        PyErr_Clear();
        return {};
    }
}

// The exit status the engine asked for, as the interpreter would have exited with
// it in the child-process mode: None is 0, a number is itself, anything else (a
// message) is 1.
long long exitCode(py::handle systemExit)
{
    const py::object code = systemExit.attr("code");
    if (code.is_none())
        return 0;
    if (PyLong_Check(code.ptr())) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(code.ptr(), &overflow);
        if (overflow == 0 && !(value == -1 && PyErr_Occurred()))
            return value;
        PyErr_Clear();
    }
    return 1;
}

// Marks the call over for counters that outlive it, whatever the outcome.
struct EndOfCall {
    std::shared_ptr<HookContext> context;
    ~EndOfCall()
    {
        context->active = false;
        context->report = nullptr;
    }
};

// The span of one engine call in which Cancel may interrupt the engine's thread.
// It is ended as soon as the engine returns, before any other Python code runs on
// this thread, and on every other way out when it goes out of scope.
class InterruptibleSpan {
public:
    InterruptibleSpan(EngineInterrupter* interrupter, const std::stop_token& stop)
        : m_interrupter(interrupter), m_started(!interrupter || interrupter->beginCall(stop))
    {
    }
    ~InterruptibleSpan() { end(); }
    InterruptibleSpan(const InterruptibleSpan&) = delete;
    InterruptibleSpan& operator=(const InterruptibleSpan&) = delete;

    // False when Cancel came before the call: it must not start.
    bool started() const { return m_started; }
    void end()
    {
        if (m_interrupter && m_started)
            m_interrupter->endCall();
        m_started = false;
    }

private:
    EngineInterrupter* m_interrupter;
    bool m_started;
};

enum class Outcome { Separated, Cancelled, Failed };

} // namespace

InProcessEngine::InProcessEngine(std::function<std::optional<QString>()> device, Interruption interruption)
    : m_device(std::move(device)), m_models(std::make_shared<ModelKeeper>())
{
    if (interruption == Interruption::BetweenOperations)
        m_interrupter = std::make_unique<EngineInterrupter>([this] {
            if (m_stillStopping)
                m_stillStopping();
        });
}

InProcessEngine::~InProcessEngine()
{
    endBatch();
}

void InProcessEngine::endBatch()
{
    // Only a started interpreter can have given it a bag.
    if (m_models->holdsModel()) {
        const py::gil_scoped_acquire gil;
        m_models->release();
    }
    // The allocator keeps what the bag and the separation freed for the next
    // operation (about 1.3 GB with the full-size weights), and a batch cancelled
    // while loading leaves some too; between batches the rest of the system
    // should have it.
    releaseEngineMemory();
}

void InProcessEngine::_run_demucs_api(const EngineJob& job, const EngineReports& reports)
{
    ensureEmbeddedPython();
    const QStringList arguments = engineArguments(job, m_device ? m_device() : std::nullopt);
    // Stopped on the interrupter's own thread: whoever requests the stop never waits
    // for Python. It aims only at a call that runs (see EngineInterrupter), so the
    // callback may outlive the call's span.
    const std::stop_callback interruptOnStop(job.stop, [this] {
        if (m_interrupter)
            m_interrupter->requestInterrupt();
    });

    Outcome outcome = Outcome::Separated;
    std::optional<Failure> failure;
    int fetchPct = 0; // how far the checkpoint being fetched had come
    // What the engine wrote during the call, for the error log of a failed file.
    const auto tail = std::make_shared<OutputTail>();
    {
        const py::gil_scoped_acquire gil;
        try {
            // First in the block, so last to go when anything below throws.
            m_stillStopping = reports.stillStopping;
            InterruptibleSpan span(m_interrupter.get(), job.stop);
            if (!span.started())
                throw CancelledByUser();
            const py::module_ entry = py::module_::import("demucs.separate");
            switchOnFlushDenormal();
            installStreamSinks();
            const OutputCapture capture(tail);

            const ProgressReport report = reports.progress ? reports.progress : [](int, int, int) {};
            const auto context = std::make_shared<HookContext>(job.shifts, job.stop, report);
            const EndOfCall endOfCall{context};
            const ProgressHookInstallation hook(context);
            const DownloadHookInstallation downloadHook(
                job.stop,
                [&reports, &fetchPct](int model_idx, int model_count, int pct) {
                    fetchPct = pct;
                    if (reports.download)
                        reports.download(model_idx, model_count, pct);
                },
                job.model.checkpointCount());
            const ModelKeeper::Installation models(m_models);
            py::list argv;
            for (const QString& argument : arguments)
                argv.append(py::str(argument.toStdString()));
            const py::object main = entry.attr("main");
            PyObject* const result = PyObject_CallOneArg(main.ptr(), argv.ptr());
            span.end();
            if (!result)
                throw py::error_already_set();
            Py_DECREF(result);
        } catch (const CancelledByUser&) {
            outcome = Outcome::Cancelled;
        } catch (const py::error_already_set& error) {
            if (error.matches(cancelledByUserType())) {
                outcome = Outcome::Cancelled;
            } else if (error.matches(PyExc_SystemExit)) {
                // The engine wanted to end the process; here it only ends the file.
                const long long code = exitCode(error.value());
                if (code != 0) {
                    // An exit with a message: the interpreter would have printed it on its way out.
                    const py::object message = error.value().attr("code");
                    if (!PyLong_Check(message.ptr()))
                        tail->feed(text(message) + u'\n');
                    outcome = Outcome::Failed;
                    failure.emplace(QStringLiteral("EngineError"), engineFailedMessage(code), innermostFrame(error),
                                    tail->text());
                }
            } else if (raisedWhileFetchingWeights(error)) {
                tail->feed(formattedException(error.type(), error.value(), error.trace()));
                outcome = Outcome::Failed;
                failure.emplace(QStringLiteral("ModelDownloadError"),
                                modelFetchFailureMessage(text(error.value()), fetchPct), innermostFrame(error),
                                tail->text());
            } else {
                tail->feed(formattedException(error.type(), error.value(), error.trace()));
                outcome = Outcome::Failed;
                failure.emplace(text(error.type().attr("__name__")), text(error.value()), innermostFrame(error),
                                tail->text());
            }
        } catch (const std::exception& error) {
            outcome = Outcome::Failed;
            failure.emplace(QStringLiteral("EngineError"), QString::fromLocal8Bit(error.what()), QString(),
                            tail->text());
        }
    }
    if (outcome == Outcome::Cancelled)
        throw CancelledByUser();
    if (outcome == Outcome::Failed)
        throw *failure;
}

EngineFactory inProcessEngineFactory()
{
    return [] { return std::make_unique<InProcessEngine>(_best_demucs_device); };
}

} // namespace velmo
