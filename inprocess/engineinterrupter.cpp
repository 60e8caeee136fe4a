#include "inprocess/engineinterrupter.h"

#include "inprocess/progresshook.h"

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace velmo {

namespace {

using Clock = std::chrono::steady_clock;

// A cancel that takes effect within this time needs no word; one that takes
// longer is waiting for a native operation, and the status line says so.
constexpr auto stillStoppingAfter = std::chrono::milliseconds(200);
// How soon to look again when the engine's thread was inside code that must finish.
constexpr auto lookAgainAfter = std::chrono::milliseconds(5);

// Modules whose code holds a process-wide lock across Python statements without
// releasing it when an exception arrives between them: tqdm's refresh() draws its
// bar between acquire() and release(), and the import system keeps a module's
// import lock between two of its own calls.
bool isCodeThatMustFinish(const char* module)
{
    return std::strcmp(module, "tqdm") == 0 || std::strncmp(module, "tqdm.", 5) == 0 ||
           std::strncmp(module, "importlib._bootstrap", 20) == 0;
}

// Whether any frame of `thread`'s Python stack runs such code. Needs the GIL;
// runs no Python code (the collector is held off, so no finalizer can run and
// give the GIL away while the other thread's frames are walked).
bool insideCodeThatMustFinish(PyThreadState* thread)
{
    const int collectorWasOn = PyGC_Disable();
    bool inside = false;
    PyFrameObject* frame = PyThreadState_GetFrame(thread);
    while (frame && !inside) {
        if (PyObject* globals = PyFrame_GetGlobals(frame)) {
            PyObject* name = PyDict_GetItemString(globals, "__name__");
            if (name && PyUnicode_Check(name)) {
                if (const char* module = PyUnicode_AsUTF8(name))
                    inside = isCodeThatMustFinish(module);
                else
                    PyErr_Clear();
            }
            Py_DECREF(globals);
        }
        PyFrameObject* back = PyFrame_GetBack(frame);
        Py_DECREF(frame);
        frame = back;
    }
    Py_XDECREF(frame);
    if (collectorWasOn)
        PyGC_Enable();
    return inside;
}

// The exception that stands in for a cancel that was aimed but not raised when
// the call ended: raised and dropped at once on the worker's own thread. Clearing
// the pending exception instead (PyThreadState_SetAsyncExc with NULL) would leave
// the interpreter's "asynchronous exception pending" signal set for good, and
// every later Python call would take the slow path (about 17 % slower).
PyObject* spentCancelType()
{
    static PyObject* type = [] {
        PyObject* made = PyErr_NewException("velmo._SpentCancel", PyExc_BaseException, nullptr);
        if (!made)
            throw py::error_already_set();
        return made;
    }();
    return type;
}

// A Python function that does nothing: calling it passes one bytecode boundary.
PyObject* boundary()
{
    static PyObject* function = [] {
        py::dict scope;
        py::exec("def boundary():\n    pass\n", scope);
        return py::object(scope["boundary"]).release().ptr();
    }();
    return function;
}

} // namespace

struct EngineInterrupter::Private {
    explicit Private(std::function<void()> notice) : stillStopping(std::move(notice)) {}

    std::mutex mutex;
    const std::function<void()> stillStopping;
    std::condition_variable wake;
    std::thread helper;

    // Guarded by mutex; changed by the worker only while it also holds the GIL.
    bool active = false;
    std::uint64_t generation = 0;
    unsigned long threadId = 0;
    PyThreadState* thread = nullptr;
    bool delivered = false; // to the current generation
    // Guarded by mutex.
    std::optional<std::uint64_t> request; // the call Cancel was pressed during
    Clock::time_point pressed;
    std::uint64_t handled = 0; // the last generation the helper is done with
    bool stop = false;

    bool running(std::uint64_t g) const { return active && generation == g; }
    void run();
    bool deliver(std::uint64_t target);
};

EngineInterrupter::EngineInterrupter(std::function<void()> stillStopping)
    : d(std::make_unique<Private>(std::move(stillStopping)))
{
    d->helper = std::thread([this] { d->run(); });
}

EngineInterrupter::~EngineInterrupter()
{
    {
        const std::lock_guard lock(d->mutex);
        d->stop = true;
    }
    d->wake.notify_all();
    d->helper.join();
}

void EngineInterrupter::requestInterrupt()
{
    {
        const std::lock_guard lock(d->mutex);
        // Between two calls there is nothing to aim at: the batch sees the stop
        // before its next file, and beginCall() refuses a call that starts later.
        if (!d->active || d->generation == d->handled)
            return;
        d->request = d->generation;
        d->pressed = Clock::now();
    }
    d->wake.notify_all();
}

bool EngineInterrupter::beginCall(const std::stop_token& stop)
{
    const std::lock_guard lock(d->mutex);
    // The stop is requested before its callback takes the lock to look for a
    // call, so the callback either finds this call or this sees the stop.
    if (stop.stop_requested())
        return false;
    d->active = true;
    ++d->generation;
    d->threadId = PyThread_get_thread_ident();
    d->thread = PyThreadState_Get();
    d->delivered = false;
    return true;
}

void EngineInterrupter::endCall()
{
    bool delivered = false;
    {
        const std::lock_guard lock(d->mutex);
        d->active = false;
        d->thread = nullptr;
        delivered = d->delivered;
    }
    d->wake.notify_all();
    if (!delivered)
        return;
    // Aimed at this call but perhaps not raised yet (the engine returned first):
    // it must reach nothing that follows. Put a spent one in its place and let
    // it be raised and dropped here.
    PyObject* error = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&error, &value, &trace);
    try {
        // Made before the spent exception is set: making them runs Python code.
        PyObject* const spent = spentCancelType();
        PyObject* const pass = boundary();
        PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), spent);
        if (PyObject* result = PyObject_CallNoArgs(pass))
            Py_DECREF(result);
    } catch (const py::error_already_set&) {
    }
    PyErr_Clear();
    PyErr_Restore(error, value, trace);
}

void EngineInterrupter::Private::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || request; });
        if (stop)
            return;
        const std::uint64_t target = *request;
        const Clock::time_point noticeAt = pressed + stillStoppingAfter;
        request.reset();
        if (target == handled)
            continue; // Cancel pressed again for a call already dealt with
        bool sent = false;
        bool noticed = false;
        while (!stop && running(target) && !(sent && noticed)) {
            if (!sent) {
                lock.unlock();
                sent = deliver(target);
                lock.lock();
                if (stop || !running(target))
                    break;
            }
            const Clock::time_point now = Clock::now();
            if (!noticed && now >= noticeAt) {
                // Under the lock and while the call runs: the worker ends the call
                // under this lock before it posts anything more, so this lands
                // before "Cancelled".
                if (stillStopping)
                    stillStopping();
                noticed = true;
                continue;
            }
            // Sent: wait to see whether it takes effect in time. Not sent (the
            // thread is inside code that must finish): look again soon.
            Clock::time_point next = noticeAt;
            if (!sent)
                next = noticed ? now + lookAgainAfter : std::min(noticeAt, now + lookAgainAfter);
            wake.wait_until(lock, next, [&] { return stop || !running(target); });
        }
        handled = target;
    }
}

bool EngineInterrupter::Private::deliver(std::uint64_t target)
{
    const PyGILState_STATE gil = PyGILState_Ensure();
    bool done = true;
    {
        const std::lock_guard lock(mutex);
        if (running(target)) {
            if (insideCodeThatMustFinish(thread)) {
                done = false;
            } else {
                PyThreadState_SetAsyncExc(threadId, cancelledByUserType().ptr());
                delivered = true;
            }
        }
    }
    PyGILState_Release(gil);
    return done;
}

} // namespace velmo
