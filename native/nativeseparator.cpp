#include "native/nativeseparator.h"

#include "core/common/failure.h"
#include "core/output/stemcombination.h"
#include "native/audiodecoder.h"
#include "native/mixstream.h"
#include "native/overlapadd.h"
#include "native/segmentplan.h"
#include "native/segmentstft.h"
#include "native/segmentworker.h"
#include "native/stemfolder.h"
#include "native/stemwriter.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <future>
#include <random>

namespace velmo {

const QStringList NativeSeparator::SOURCES = {QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"),
                                              QStringLiteral("vocals")};

namespace {

// Rounds of segments (5.85 s of song each) run model by model: about 0.2 GB of
// samples in memory, and a network switch every 16 x shifts segments. With 8, a
// 4-minute song took 4 % longer (a network compiles in about half a second) for
// 100 MB less.
constexpr std::int64_t BLOCK_ROUNDS = 16;

class ProgressCounter {
public:
    ProgressCounter(const NativeSeparator::Progress& progress, int passes, std::int64_t units)
        : m_progress(progress), m_passes(passes), m_units(std::max<std::int64_t>(units, 1))
    {
    }
    void report(std::int64_t done) const
    {
        if (!m_progress)
            return;
        // In hundredths of a pass, truncated: monotone, and exactly the last pass's 100 at the end.
        const std::int64_t hundredths = done * m_passes * 100 / m_units;
        const auto pass = static_cast<int>(std::min<std::int64_t>(hundredths / 100, m_passes - 1));
        m_progress(pass, m_passes, static_cast<int>(hundredths - std::int64_t{pass} * 100));
    }

private:
    const NativeSeparator::Progress& m_progress;
    int m_passes;
    std::int64_t m_units;
};

} // namespace

NativeSeparator::NativeSeparator(std::vector<std::unique_ptr<SegmentNetwork>> models, NativeSeparatorOptions options)
    : m_models(std::move(models)), m_options(std::move(options))
{
    if (m_models.size() != static_cast<std::size_t>(SOURCES.size()))
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("the bag needs one network per source"));
    for (const auto& model : m_models) {
        if (model->samples() != m_models.front()->samples() || model->samples() < SegmentStft::FFT_SIZE ||
            model->frames() != (model->samples() + SegmentStft::HOP - 1) / SegmentStft::HOP)
            throw Failure(QStringLiteral("EngineError"), QStringLiteral("the networks' segment sizes do not agree"));
    }
    // As many workers as the networks run segments side by side.
    std::size_t workers = 1;
    for (const auto& model : m_models)
        workers = std::max(workers, model->concurrentRuns());
    for (std::size_t w = 0; w < workers; ++w)
        m_workers.push_back(std::make_unique<SegmentWorker>(m_models.front()->samples(), m_models.front()->frames()));
}

NativeSeparator::~NativeSeparator() = default;

void NativeSeparator::throwIfCancelled() const
{
    if (m_stop.stop_requested())
        throw CancelledByUser();
}

void NativeSeparator::interrupt()
{
    for (const auto& model : m_models)
        model->cancel();
    std::lock_guard lock(m_decoderMutex);
    if (m_decoder)
        m_decoder->cancel();
}

void NativeSeparator::useModel(int model)
{
    if (m_inUse >= 0 && m_inUse != model)
        m_models[static_cast<std::size_t>(m_inUse)]->release();
    m_inUse = model;
}

// One segment of one pass: plan `plan`'s segment `j`.
struct NativeSeparator::SegmentTask {
    const SegmentPlan* plan;
    std::int64_t j;
};

void NativeSeparator::runSegments(int model, const std::vector<SegmentTask>& tasks, const MixStream& mix,
                                  OverlapAdd& sums, const std::function<void()>& oneDone)
{
    SegmentNetwork& network = *m_models[static_cast<std::size_t>(model)];
    const std::size_t width = std::min(m_workers.size(), network.concurrentRuns());
    // Side by side in groups as wide as the network runs at once; each group's results
    // are added in the tasks' order, so the sums do not depend on which finished first.
    for (std::size_t first = 0; first < tasks.size(); first += width) {
        throwIfCancelled();
        const std::size_t count = std::min(width, tasks.size() - first);
        auto runOne = [&](std::size_t w) {
            const SegmentTask& task = tasks[first + w];
            m_workers[w]->run(network, mix, *task.plan, task.j);
        };
        std::vector<std::future<void>> others;
        for (std::size_t w = 1; w < count; ++w)
            others.push_back(std::async(std::launch::async, runOne, w));
        std::exception_ptr failed;
        try {
            runOne(0);
        } catch (...) {
            failed = std::current_exception();
        }
        // Every worker is done with its buffers before anything goes on.
        for (auto& other : others) {
            try {
                other.get();
            } catch (...) {
                if (!failed)
                    failed = std::current_exception();
            }
        }
        if (failed)
            std::rethrow_exception(failed);
        throwIfCancelled();
        for (std::size_t w = 0; w < count; ++w) {
            sums.add(model, *tasks[first + w].plan, tasks[first + w].j, m_workers[w]->weighted());
            oneDone();
        }
    }
}

void NativeSeparator::separate(const NativeJob& job, const Progress& progress, std::stop_token stop)
{
    m_stop = std::move(stop);
    struct ForgetStop {
        NativeSeparator* self;
        ~ForgetStop() { self->m_stop = {}; }
    } forgetStop{this};
    throwIfCancelled();
    // The networks stay interrupted from an earlier call's stop until reset.
    for (const auto& model : m_models)
        model->reset();
    const std::stop_callback interruptOnStop(m_stop, [this] { interrupt(); });
    const QFileInfo input(job.filepath);
    if (!input.isFile())
        throw Failure(QStringLiteral("FileNotFoundError"), QStringLiteral("File %1 does not exist.").arg(job.filepath));
    if (job.shifts < 0)
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("the shift count is negative"));
    const int twoStemIndex = job.twoStems.isEmpty() ? -1 : static_cast<int>(SOURCES.indexOf(job.twoStems));
    if (!job.twoStems.isEmpty() && twoStemIndex < 0)
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("error: stem \"%1\" is not in selected model. "
                                                                    "STEM must be one of %2.")
                                                         .arg(job.twoStems, SOURCES.join(QStringLiteral(", "))));
    QStringList stems = SOURCES;
    if (twoStemIndex >= 0)
        stems = QStringList{job.twoStems, engineComplementStem(job.twoStems)};

    AudioDecoder decoder(job.filepath, m_options.ffmpeg, m_options.ffprobe);
    {
        std::lock_guard lock(m_decoderMutex);
        m_decoder = &decoder;
    }
    struct Unregister {
        NativeSeparator* self;
        ~Unregister()
        {
            std::lock_guard lock(self->m_decoderMutex);
            self->m_decoder = nullptr;
        }
    } unregister{this};
    // A stop before the decoder was registered must still end it.
    if (m_stop.stop_requested())
        decoder.cancel();

    MixStream mix(decoder, job.filepath);
    mix.measure();
    const std::int64_t length = mix.length();

    // The passes, sub-model by sub-model and shift by shift, in demucs's order of drawing offsets.
    const auto modelCount = static_cast<int>(m_models.size());
    const int shifts = std::max(job.shifts, 1);
    const auto segment = static_cast<std::int64_t>(m_models.front()->samples());
    std::mt19937_64 random{m_options.shiftSeed.value_or(std::random_device{}())};
    std::uniform_int_distribution<std::int64_t> uniform(0, MAX_SHIFT);
    std::vector<SegmentPlan> plans;
    for (int m = 0; m < modelCount; ++m) {
        for (int s = 0; s < shifts; ++s) {
            std::int64_t offset = MAX_SHIFT;
            if (job.shifts > 0)
                offset = m_options.shiftOffset ? m_options.shiftOffset() : uniform(random);
            if (offset < 0 || offset > MAX_SHIFT)
                throw Failure(QStringLiteral("EngineError"), QStringLiteral("a shift offset out of range"));
            plans.emplace_back(length, segment, MAX_SHIFT, offset);
        }
    }
    std::int64_t units = 0;
    std::int64_t rounds = 0;
    for (const SegmentPlan& plan : plans) {
        units += plan.count();
        rounds = std::max(rounds, plan.count());
    }
    const ProgressCounter counter(progress, modelCount * shifts, units);
    counter.report(0);

    StemFolder folder(job.songFolder, stems, static_cast<std::uint64_t>(length));
    StemWriter writer(folder, modelCount, twoStemIndex, shifts, mix.mean(), mix.deviation());
    if (!mix.varies()) {
        // demucs divides by the zero deviation and writes NaN; silence is what the file holds.
        writer.writeSilence(length);
        throwIfCancelled();
        counter.report(units);
        folder.commit();
        return;
    }

    // Model by model within a block of rounds: one network in memory at a time (a
    // network switch costs a compile from OpenVINO's cache, under half a second), and
    // the samples a block spans are all that stays in memory. A block starts with the
    // network in hand and the next one takes its models in reverse order, so a block
    // switches networks three times. Every position still receives its shifts and
    // segments in the order of the rounds, so the sums are those of the plain order.
    OverlapAdd sums(modelCount);
    mix.restart();
    std::int64_t done = 0;
    std::int64_t written = 0;
    std::vector<int> order(static_cast<std::size_t>(modelCount));
    for (int m = 0; m < modelCount; ++m)
        order[static_cast<std::size_t>(m)] = m;
    // The last network is the one a new separator's maker keeps compiled.
    if (m_inUse < 0 || m_inUse == modelCount - 1)
        std::reverse(order.begin(), order.end());
    for (std::int64_t first = 0; first < rounds; first += BLOCK_ROUNDS) {
        const std::int64_t last = std::min(rounds, first + BLOCK_ROUNDS) - 1;
        std::int64_t needed = 0;
        for (const SegmentPlan& plan : plans) {
            const std::int64_t j = std::min(last, plan.count() - 1);
            if (j >= first)
                needed = std::max(needed, plan.inputStart(j) + segment);
        }
        mix.decodeTo(needed);
        for (const int m : order) {
            useModel(m);
            std::vector<SegmentTask> tasks;
            for (std::int64_t j = first; j <= last; ++j) {
                for (int s = 0; s < shifts; ++s) {
                    const SegmentPlan& plan = plans[static_cast<std::size_t>(m * shifts + s)];
                    if (j < plan.count())
                        tasks.push_back({&plan, j});
                }
            }
            runSegments(m, tasks, mix, sums, [&] { counter.report(++done); });
        }
        std::reverse(order.begin(), order.end());
        std::int64_t final = length;
        std::int64_t nextInput = length;
        for (const SegmentPlan& plan : plans) {
            if (last + 1 < plan.count()) {
                final = std::min(final, plan.finalBefore(last));
                nextInput = std::min(nextInput, plan.inputStart(last + 1));
            }
        }
        writer.write(sums, written, final);
        written = final;
        mix.dropBefore(nextInput);
    }
    // The second decoding must end where the first did.
    mix.finish();
    folder.commit();
}

} // namespace velmo
