/*
 * Runs a segment network through OpenVINO on the CPU, straight on the caller's buffers, while
 * another thread may cancel it. Impl keeps the compiled form behind a shared pointer: release()
 * drops it, and the next run() gets it back through ensureCompiled(). The path, configuration and
 * shapes stay, so the sizes can be asked for with nothing compiled. A run borrows one request,
 * starts it asynchronously and waits without holding the lock. A cancel() lasts until reset(),
 * whatever stage a run has reached.
 */
#include "native/openvinonetwork.h"

#include "core/common/failure.h"

#include <QCryptographicHash>

#include <openvino/core/version.hpp>
#include <openvino/runtime/core.hpp>
#include <openvino/runtime/exception.hpp>
#include <openvino/runtime/intel_cpu/properties.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace velmo {

namespace {

// These fix the shapes the compiling constructor accepts: {1, 2, samples} for the mix and {1, 4,
// 2048, frames} for mag.
constexpr std::size_t kChannels = 2;
constexpr std::size_t kCacChannels = 2 * kChannels;
constexpr std::size_t kBins = 2048;

// One Core for the process: it holds the loaded plugins, and compiling through it is
// thread-safe.
ov::Core& core()
{
    // Made on the first call; the language makes concurrent first calls wait for that one
    // initialisation.
    static ov::Core instance;
    return instance;
}

// `Kind` lets a failed load be told from a failed run: compileNetwork() asks for
// NetworkUnavailable, the others take plain Failure.
template <typename Kind = Failure> Kind openVinoFailure(const QString& what, const std::exception& e)
{
    // OpenVINO's messages run over many lines with source locations; the row shows the
    // first, the error log gets all.
    const QString details = QString::fromUtf8(e.what()).trimmed();
    // The text was trimmed first, so a message that opens with a line break does not give an empty
    // first line.
    QString first = details.section(QLatin1Char('\n'), 0, 0);
    return Kind(QStringLiteral("EngineError"), what + QStringLiteral(": ") + first, {}, details);
}

QString shapeText(const ov::Shape& shape)
{
    return QString::fromStdString(shape.to_string());
}

// One compiled form of the network with a request per stream and its ports.
struct CompiledNetwork {
    ov::CompiledModel model;
    std::vector<ov::InferRequest> requests;
    // The flag at an index belongs to the request at the same index.
    std::vector<bool> busy; // under Impl::mutex
    ov::Output<const ov::Node> mixPort, magPort, spectrumPort, wavePort;
};

// Compiles (or loads from the cache) the network in `onnxPath` with `streams` requests
// and finds its ports by name. Throws Failure.
std::shared_ptr<CompiledNetwork> compileNetwork(const QString& onnxPath, const ov::AnyMap& config, int streams)
{
    auto network = std::make_shared<CompiledNetwork>();
    try {
        network->model = core().compile_model(onnxPath.toStdString(), "CPU", config);
        for (int r = 0; r < streams; ++r)
            network->requests.push_back(network->model.create_infer_request());
        network->busy.assign(network->requests.size(), false);
    } catch (const std::exception& e) {
        throw openVinoFailure<NetworkUnavailable>(QStringLiteral("Cannot load the network %1").arg(onnxPath), e);
    }
    // run() lays tensors over plain float arrays without converting them, so a port of another
    // element type, or one with an open dimension, is refused here.
    const auto port = [&](const std::vector<ov::Output<const ov::Node>>& ports, const char* name) {
        const auto found = std::find_if(ports.begin(), ports.end(), [&](const ov::Output<const ov::Node>& p) {
            return p.get_names().count(name) > 0;
        });
        if (found == ports.end() || found->get_element_type() != ov::element::f32 ||
            found->get_partial_shape().is_dynamic())
            throw NetworkUnavailable(QStringLiteral("EngineError"),
                                     QStringLiteral("The network %1 has no static float input or output %2")
                                         .arg(onnxPath, QString::fromLatin1(name)));
        return *found;
    };
    network->mixPort = port(network->model.inputs(), "mix");
    network->magPort = port(network->model.inputs(), "mag");
    network->spectrumPort = port(network->model.outputs(), "spectrum");
    network->wavePort = port(network->model.outputs(), "wave");
    return network;
}

} // namespace

// The paths, options and shapes are set by the constructors and not changed afterwards, so they
// are read without a lock. They are kept because compiling again after release() needs them.
struct OpenVinoNetwork::Impl {
    QString onnxPath;
    ov::AnyMap config;
    int streams = 1;
    ov::Shape mixShape, magShape, spectrumShape, waveShape;
    std::size_t samples = 0;
    std::size_t frames = 0;
    std::size_t sources = 0;

    // A compile started by run() after release(), until a run() takes its result; the
    // run() that waits for it holds compileMutex, the others wait for that.
    std::mutex compileMutex;
    std::future<std::shared_ptr<CompiledNetwork>> compiling;

    // Guards `compiled`, its requests' use and `cancelled` together with starting a
    // request, so a cancel() can never fall between the check and the start and be lost.
    std::mutex mutex;
    // Signalled when a run hands its request back, and by cancel() so that waiting runs give up.
    std::condition_variable requestFreed;
    std::shared_ptr<CompiledNetwork> compiled; // null once released
    bool cancelled = false;

    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // The compiled network, compiling it again after release(): on a thread of its
    // own, so that a cancel() ends the wait at once.
    std::shared_ptr<CompiledNetwork> ensureCompiled();
};

// Looks at `compiled` twice. The first look spares a loaded network the wait for compileMutex; the
// second stops a double compile. When two runs arrive after a release(), one compiles while the
// other blocks on compileMutex, then finds the result in place.
std::shared_ptr<CompiledNetwork> OpenVinoNetwork::Impl::ensureCompiled()
{
    {
        std::lock_guard lock(mutex);
        if (compiled)
            return compiled;
    }
    // compileMutex is taken before `mutex`; the opposite order elsewhere could deadlock. `mutex`
    // is not held through the wait below, or cancel() could not set its flag.
    std::lock_guard compileLock(compileMutex);
    {
        // Another run() may have compiled it meanwhile.
        std::lock_guard lock(mutex);
        if (compiled)
            return compiled;
    }
    // A future still valid here was left by a cancelled run, and it is waited for again instead of
    // starting a second compile.
    if (!compiling.valid())
        compiling = std::async(std::launch::async, compileNetwork, onnxPath, config, streams);
    // The wait is cut into 5 ms steps because a future cannot be woken by cancel(); the flag is
    // read between steps.
    while (compiling.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        // The compile goes on; the next run() takes it.
        if (isCancelled())
            throw CancelledByUser();
    }
    // get() empties the future even when it rethrows the compile's failure, so the call after a
    // failure starts a new compile.
    std::shared_ptr<CompiledNetwork> network = compiling.get();
    // A network built with another's shapes meets its own file here for the first time. run()
    // sizes its tensors by the stored shapes, so a mismatch must not be published in `compiled`.
    if (network->mixPort.get_shape() != mixShape || network->magPort.get_shape() != magShape ||
        network->spectrumPort.get_shape() != spectrumShape || network->wavePort.get_shape() != waveShape)
        throw NetworkUnavailable(QStringLiteral("EngineError"),
                                 QStringLiteral("The network %1 is not of the bag's shape").arg(onnxPath));
    std::lock_guard lock(mutex);
    compiled = std::move(network);
    return compiled;
}

namespace {

// Zero or a negative count means the default.
int streamsOf(const OpenVinoNetwork::Options& options)
{
    return options.streams > 0 ? options.streams : OpenVinoNetwork::defaultStreams();
}

ov::AnyMap compileConfig(const OpenVinoNetwork::Options& options)
{
    // Refused before compiling, since a processor without bfloat16 would ignore the request.
    if (options.precision == OpenVinoNetwork::Precision::Bf16 && !OpenVinoNetwork::cpuSupportsBf16())
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("This processor cannot compute in bfloat16"));
    // One count sets hint, requests and streams together: 1 gives LATENCY with one request on one
    // stream, 4 gives THROUGHPUT with four requests on four streams.
    const int streams = streamsOf(options);
    // The streams asked for exactly: OpenVINO's throughput hint would choose as many
    // as it likes, each with its own activations.
    ov::AnyMap config{
        ov::hint::inference_precision(options.precision == OpenVinoNetwork::Precision::Bf16 ? ov::element::bf16
                                                                                            : ov::element::f32),
        ov::hint::performance_mode(streams > 1 ? ov::hint::PerformanceMode::THROUGHPUT
                                               : ov::hint::PerformanceMode::LATENCY),
        ov::hint::num_requests(static_cast<unsigned>(streams)),
        ov::num_streams(streams),
    };
    // Left out, the thread count is OpenVINO's choice.
    if (options.threads > 0)
        config.insert(ov::inference_num_threads(options.threads));
    // Without a cache folder, compiling again after release() does the full work from the file.
    if (!options.cacheDir.isEmpty())
        config.insert(ov::cache_dir(options.cacheDir.toStdString()));
    return config;
}

} // namespace

// Compiles nothing: `compiled` stays null until the first use, and only then can a bad file show.
// The borrowed shapes let samples(), frames() and sources() answer at once, as NativeSeparator's
// constructor needs. `sameShapeAs` must have its shapes already, but is not referred to
// afterwards.
OpenVinoNetwork::OpenVinoNetwork(const QString& onnxPath, const Options& options, const OpenVinoNetwork& sameShapeAs)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    const Impl& other = *sameShapeAs.m_impl;
    d.onnxPath = onnxPath;
    d.config = compileConfig(options);
    d.streams = streamsOf(options);
    d.mixShape = other.mixShape;
    d.magShape = other.magShape;
    d.spectrumShape = other.spectrumShape;
    d.waveShape = other.waveShape;
    d.samples = other.samples;
    d.frames = other.frames;
    d.sources = other.sources;
}

OpenVinoNetwork::OpenVinoNetwork(const QString& onnxPath, const Options& options) : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.onnxPath = onnxPath;
    d.config = compileConfig(options);
    d.streams = streamsOf(options);
    d.compiled = compileNetwork(onnxPath, d.config, d.streams);
    // The shapes of a segment network (batch of one).
    d.mixShape = d.compiled->mixPort.get_shape();
    d.magShape = d.compiled->magPort.get_shape();
    d.spectrumShape = d.compiled->spectrumPort.get_shape();
    d.waveShape = d.compiled->wavePort.get_shape();
    // The ranks are checked before indexing. A wrong rank leaves the sizes at zero, which the test
    // below rejects. A mix of {1, 2, 343980} gives 343980 samples.
    if (d.mixShape.size() == 3 && d.magShape.size() == 4) {
        d.samples = d.mixShape[2];
        d.frames = d.magShape[3];
    }
    // A spectrum of {1, 4, 4, 2048, frames} means four sources; a second dimension of 1 means a
    // network for a single source.
    if (d.spectrumShape.size() == 5)
        d.sources = d.spectrumShape[1];
    // Comparing whole shapes also ties the ports together: mix and wave must agree on samples, mag
    // and spectrum on frames, spectrum and wave on sources.
    if (d.mixShape != ov::Shape{1, kChannels, d.samples} || d.magShape != ov::Shape{1, kCacChannels, kBins, d.frames} ||
        d.spectrumShape != ov::Shape{1, d.sources, kCacChannels, kBins, d.frames} ||
        d.waveShape != ov::Shape{1, d.sources, kChannels, d.samples} || d.samples == 0 || d.frames == 0 ||
        d.sources == 0)
        throw NetworkUnavailable(
            QStringLiteral("EngineError"),
            QStringLiteral("The network %1 is not a segment network: mix %2, mag %3, spectrum %4, wave %5")
                .arg(onnxPath, shapeText(d.mixShape), shapeText(d.magShape), shapeText(d.spectrumShape),
                     shapeText(d.waveShape)));
}

// Defined here because the unique_ptr needs Impl complete to destroy it. A compile still running
// is waited for, as a future from std::async blocks when destroyed.
OpenVinoNetwork::~OpenVinoNetwork() = default;

// Results keep the order of `files`, though one network is compiled ahead of the rest to supply
// their shapes. With four files, a `compiledNow` of -1 or 7 picks index 3, and 0 to 2 wait for
// their first use.
std::vector<std::unique_ptr<SegmentNetwork>> OpenVinoNetwork::bag(const QStringList& files, const Options& options,
                                                                  const std::vector<Precision>& precisions,
                                                                  int compiledNow)
{
    std::vector<std::unique_ptr<SegmentNetwork>> networks;
    if (files.isEmpty())
        return networks;
    // A file beyond the end of `precisions` keeps the precision in `options`.
    const auto optionsOf = [&](qsizetype i) {
        Options own = options;
        if (static_cast<std::size_t>(i) < precisions.size())
            own.precision = precisions[static_cast<std::size_t>(i)];
        return own;
    };
    const qsizetype now = compiledNow >= 0 && compiledNow < files.size() ? compiledNow : files.size() - 1;
    auto compiled = std::make_unique<OpenVinoNetwork>(files.at(now), optionsOf(now));
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A null holds the place, because `compiled` must stay here until the loop has copied its
        // shapes into the others.
        if (i == now)
            networks.push_back(nullptr);
        else
            networks.push_back(std::make_unique<OpenVinoNetwork>(files.at(i), optionsOf(i), *compiled));
    }
    networks[static_cast<std::size_t>(now)] = std::move(compiled);
    return networks;
}

// Asks the compiled model, not the options, so it reports what OpenVINO settled on, and compiles
// first if the network was released. Anything but bf16 counts as F32.
OpenVinoNetwork::Precision OpenVinoNetwork::compiledPrecision()
{
    try {
        const ov::element::Type type = m_impl->ensureCompiled()->model.get_property(ov::hint::inference_precision);
        return type == ov::element::bf16 ? Precision::Bf16 : Precision::F32;
    } catch (const CancelledByUser&) {
        throw;
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw openVinoFailure(QStringLiteral("The network's precision cannot be read"), e);
    }
}

// Hashes the OpenVINO build, the processor's name and its capabilities, so a change in one of them
// gives another key. If a query fails, the key is made from what was read so far and a marker.
QString OpenVinoNetwork::machineKey()
{
    QString description = QString::fromStdString(ov::get_openvino_version().buildNumber);
    try {
        description += u'|' + QString::fromStdString(core().get_property("CPU", ov::device::full_name));
        for (const std::string& capability : core().get_property("CPU", ov::device::capabilities))
            description += u'|' + QString::fromStdString(capability);
    } catch (const std::exception&) {
        description += QStringLiteral("|unknown processor");
    }
    // 16 hex digits keep 64 of the hash's 256 bits.
    return QString::fromLatin1(
        QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// A failed query counts as no support, so compileConfig() then refuses bf16.
bool OpenVinoNetwork::cpuSupportsBf16()
{
    try {
        const std::vector<std::string> caps = core().get_property("CPU", ov::device::capabilities);
        return std::find(caps.begin(), caps.end(), ov::device::capability::BF16) != caps.end();
    } catch (const std::exception&) {
        return false;
    }
}

int OpenVinoNetwork::defaultStreams()
{
    return 1;
}

// Known before compiling, and equal to the number of requests; NativeSeparator takes its worker
// count from it.
std::size_t OpenVinoNetwork::concurrentRuns() const
{
    return static_cast<std::size_t>(m_impl->streams);
}

std::size_t OpenVinoNetwork::samples() const
{
    return m_impl->samples;
}

std::size_t OpenVinoNetwork::frames() const
{
    return m_impl->frames;
}

std::size_t OpenVinoNetwork::sources() const
{
    return m_impl->sources;
}

// The buffers are used in place, so they must outlive the call and hold the full shapes: 2 x
// samples floats for the mix, sources x 2 x samples for the wave. Runs side by side need output
// buffers of their own. After an exception the outputs may be half written.
void OpenVinoNetwork::run(const float* mix, const float* mag, float* spectrum, float* wave)
{
    Impl& d = *m_impl;
    try {
        // This copy keeps the model and its requests alive until the run ends.
        const std::shared_ptr<CompiledNetwork> network = d.ensureCompiled();
        std::size_t slot = 0;
        {
            std::unique_lock lock(d.mutex);
            // A free request: there are as many as runs may be in progress at once.
            d.requestFreed.wait(lock, [&] {
                return d.cancelled ||
                       std::find(network->busy.begin(), network->busy.end(), false) != network->busy.end();
            });
            if (d.cancelled)
                throw CancelledByUser();
            slot = static_cast<std::size_t>(std::find(network->busy.begin(), network->busy.end(), false) -
                                            network->busy.begin());
            network->busy[slot] = true;
        }
        // Gives the request back on every way out, exceptions included; otherwise a later run
        // could wait forever. Being declared after `network`, it is destroyed while the flags
        // still exist. One freed request serves one waiter, so notify_one() is enough.
        struct FreeSlot {
            Impl& d;
            CompiledNetwork& network;
            std::size_t slot;
            ~FreeSlot()
            {
                {
                    std::lock_guard lock(d.mutex);
                    network.busy[slot] = false;
                }
                d.requestFreed.notify_one();
            }
        } freeSlot{d, *network, slot};
        ov::InferRequest& request = network->requests[slot];
        {
            // The lock was let go after the slot was taken, so the flag is read again.
            // start_async() returns without waiting for the result, so the lock is held only
            // briefly.
            std::lock_guard lock(d.mutex);
            if (d.cancelled)
                throw CancelledByUser();
            // OpenVINO reads an input tensor and never writes it.
            request.set_tensor(network->mixPort, ov::Tensor(ov::element::f32, d.mixShape, const_cast<float*>(mix)));
            request.set_tensor(network->magPort, ov::Tensor(ov::element::f32, d.magShape, const_cast<float*>(mag)));
            request.set_tensor(network->spectrumPort, ov::Tensor(ov::element::f32, d.spectrumShape, spectrum));
            request.set_tensor(network->wavePort, ov::Tensor(ov::element::f32, d.waveShape, wave));
            request.start_async();
        }
        // Waits outside the lock, so that other runs can start and cancel() can reach this
        // request.
        request.wait();
    } catch (const ov::Cancelled&) {
        // An interrupted request ends its wait with ov::Cancelled. This handler must precede the
        // std::exception one, which would report the stop as a network failure.
        throw CancelledByUser();
    } catch (const CancelledByUser&) {
        throw;
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw openVinoFailure(QStringLiteral("The network failed"), e);
    }
    // A cancel() that came as the request finished stops this run too: once cancel()
    // has been called, no run() returns normally until reset().
    if (d.isCancelled())
        throw CancelledByUser();
}

// Reaches a run at each stage: the compile wait polls the flag, a run waiting for a request is
// woken, and a started request is interrupted. With nothing compiled, only the flag is set.
void OpenVinoNetwork::cancel()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->cancelled = true;
    if (m_impl->compiled) {
        for (ov::InferRequest& request : m_impl->compiled->requests)
            request.cancel();
    }
    m_impl->requestFreed.notify_all();
}

// separate() calls this before it registers its stop callback; the other way round, a fresh stop
// could be wiped out.
void OpenVinoNetwork::reset()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->cancelled = false;
}

// Meant for between runs: it uses `compiling` without taking compileMutex. It can block for the
// rest of a compile.
void OpenVinoNetwork::release()
{
    Impl& d = *m_impl;
    // A compile a cancel left running ends first (it cannot be stopped), then goes too.
    if (d.compiling.valid()) {
        try {
            d.compiling.get();
        } catch (const std::exception&) {
            // Its failure is the next compile's to report.
        }
    }
    // Declared outside the locked block, so this reference is let go after the lock, and freeing
    // the network does not hold up cancel().
    std::shared_ptr<CompiledNetwork> dropped;
    {
        std::lock_guard lock(d.mutex);
        dropped = std::move(d.compiled);
    }
}

} // namespace velmo
