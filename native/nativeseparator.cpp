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

NativeSeparator::NativeSeparator(std::vector<std::unique_ptr<SegmentNetwork>> models, NativeSeparatorOptions options,
                                 ModelDescription model, int held)
    : m_models(std::move(models)), m_options(std::move(options)), m_model(std::move(model))
{
    const auto sourceCount = static_cast<std::size_t>(m_model.sources.size());
    if (m_models.empty() || m_models.size() != static_cast<std::size_t>(m_model.subModels.size()))
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("the model needs one network per sub-model"));
    std::size_t widest = 1;
    for (std::size_t m = 0; m < m_models.size(); ++m) {
        const SegmentNetwork& network = *m_models[m];
        if (network.samples() != m_models.front()->samples() || network.samples() < SegmentStft::FFT_SIZE ||
            network.frames() != (network.samples() + SegmentStft::HOP - 1) / SegmentStft::HOP)
            throw Failure(QStringLiteral("EngineError"), QStringLiteral("the networks' segment sizes do not agree"));
        std::vector<int> outputs;
        if (network.sources() == sourceCount) {
            for (std::size_t k = 0; k < sourceCount; ++k)
                outputs.push_back(static_cast<int>(k));
        } else if (network.sources() == 1) {
            // A specialist: the one source its sub-model is weighed for.
            for (std::size_t k = 0; k < sourceCount; ++k)
                if (m_model.share(static_cast<int>(m), static_cast<int>(k)) != 0)
                    outputs.push_back(static_cast<int>(k));
        }
        if (outputs.size() != network.sources())
            throw Failure(QStringLiteral("EngineError"),
                          QStringLiteral("a network computes neither its sub-model's own source nor every source"));
        m_outputs.push_back(std::move(outputs));
        widest = std::max(widest, network.sources());
    }
    // As many workers as the networks run segments side by side.
    std::size_t workers = 1;
    for (const auto& network : m_models)
        workers = std::max(workers, network->concurrentRuns());
    for (std::size_t w = 0; w < workers; ++w)
        m_workers.push_back(
            std::make_unique<SegmentWorker>(m_models.front()->samples(), m_models.front()->frames(), widest));
    // The one its maker compiled as it made the bag.
    const int last = static_cast<int>(m_models.size()) - 1;
    m_inUse = held >= 0 && held <= last ? held : last;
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
                                  OverlapAdd& sums, const std::vector<bool>& needed,
                                  const std::function<void()>& oneDone)
{
    SegmentNetwork& network = *m_models[static_cast<std::size_t>(model)];
    const std::vector<int>& outputs = m_outputs[static_cast<std::size_t>(model)];
    // The network's outputs that a stem asked for needs.
    std::vector<bool> wanted(outputs.size());
    for (std::size_t o = 0; o < outputs.size(); ++o)
        wanted[o] = needed[static_cast<std::size_t>(outputs[o])];
    const std::size_t width = std::min(m_workers.size(), network.concurrentRuns());
    // Side by side in groups as wide as the network runs at once; each group's results
    // are added in the tasks' order, so the sums do not depend on which finished first.
    for (std::size_t first = 0; first < tasks.size(); first += width) {
        throwIfCancelled();
        const std::size_t count = std::min(width, tasks.size() - first);
        auto runOne = [&](std::size_t w) {
            const SegmentTask& task = tasks[first + w];
            m_workers[w]->run(network, mix, *task.plan, task.j, wanted);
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
            for (std::size_t o = 0; o < outputs.size(); ++o) {
                if (wanted[o])
                    sums.add(outputs[o], *tasks[first + w].plan, tasks[first + w].j, m_workers[w]->weighted(o),
                             static_cast<float>(m_model.share(model, outputs[o])));
            }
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
    // The stems to write, each the sources it sums, and the sources they need.
    const QStringList& sources = m_model.sources;
    const auto unknownStem = [&](const QString& stem) {
        return Failure(QStringLiteral("EngineError"), QStringLiteral("error: stem \"%1\" is not in selected model. "
                                                                     "STEM must be one of %2.")
                                                          .arg(stem, sources.join(QStringLiteral(", "))));
    };
    QStringList stems;
    std::vector<std::vector<int>> stemSources;
    if (!job.onlyStems.isEmpty()) {
        for (const QString& stem : job.onlyStems)
            if (!sources.contains(stem))
                throw unknownStem(stem);
        for (qsizetype k = 0; k < sources.size(); ++k) {
            if (job.onlyStems.contains(sources.at(k))) {
                stems << sources.at(k);
                stemSources.push_back({static_cast<int>(k)});
            }
        }
    } else if (!job.twoStems.isEmpty()) {
        const auto chosen = static_cast<int>(sources.indexOf(job.twoStems));
        if (chosen < 0)
            throw unknownStem(job.twoStems);
        stems = QStringList{job.twoStems, engineComplementStem(job.twoStems)};
        std::vector<int> rest;
        for (int k = 0; k < static_cast<int>(sources.size()); ++k)
            if (k != chosen)
                rest.push_back(k);
        stemSources = {{chosen}, rest};
    } else {
        stems = sources;
        for (int k = 0; k < static_cast<int>(sources.size()); ++k)
            stemSources.push_back({k});
    }
    std::vector<bool> neededSources(static_cast<std::size_t>(sources.size()), false);
    QStringList neededStems;
    for (const std::vector<int>& summed : stemSources)
        for (const int k : summed) {
            neededSources[static_cast<std::size_t>(k)] = true;
            neededStems << sources.at(k);
        }
    const QList<int> active = m_model.subModelsFor(neededStems);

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

    // The passes, sub-model by sub-model and shift by shift, in demucs's order of drawing
    // offsets; the sub-models that the stems do not need draw none.
    const auto modelCount = static_cast<int>(active.size());
    const int shifts = std::max(job.shifts, 1);
    const auto segment = static_cast<std::int64_t>(m_models.front()->samples());
    std::mt19937_64 random{m_options.shiftSeed.value_or(std::random_device{}())};
    std::uniform_int_distribution<std::int64_t> uniform(0, MAX_SHIFT);
    std::vector<SegmentPlan> plans;
    for (int a = 0; a < modelCount; ++a) {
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
    StemWriter writer(folder, stemSources, shifts, mix.mean(), mix.deviation());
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
    OverlapAdd sums(static_cast<int>(sources.size()));
    mix.restart();
    std::int64_t done = 0;
    std::int64_t written = 0;
    // Positions in `active` (and so in `plans`, a position's shifts after each other).
    std::vector<int> order(static_cast<std::size_t>(modelCount));
    for (int a = 0; a < modelCount; ++a)
        order[static_cast<std::size_t>(a)] = a;
    // A block starts with the network in hand when the stems need it (the one a new
    // separator's maker compiled), from whichever end of the order it stands at.
    if (m_inUse < 0 || m_inUse == active.last())
        std::reverse(order.begin(), order.end());
    else if (active.contains(m_inUse) && m_inUse != active.first())
        std::rotate(order.begin(), order.begin() + active.indexOf(m_inUse), order.end());
    for (std::int64_t first = 0; first < rounds; first += BLOCK_ROUNDS) {
        const std::int64_t last = std::min(rounds, first + BLOCK_ROUNDS) - 1;
        std::int64_t needed = 0;
        for (const SegmentPlan& plan : plans) {
            const std::int64_t j = std::min(last, plan.count() - 1);
            if (j >= first)
                needed = std::max(needed, plan.inputStart(j) + segment);
        }
        mix.decodeTo(needed);
        for (const int a : order) {
            const int m = active.at(a);
            useModel(m);
            std::vector<SegmentTask> tasks;
            for (std::int64_t j = first; j <= last; ++j) {
                for (int s = 0; s < shifts; ++s) {
                    const SegmentPlan& plan = plans[static_cast<std::size_t>(a * shifts + s)];
                    if (j < plan.count())
                        tasks.push_back({&plan, j});
                }
            }
            runSegments(m, tasks, mix, sums, neededSources, [&] { counter.report(++done); });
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
