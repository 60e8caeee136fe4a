#include "native/nativeseparator.h"

#include "core/common/failure.h"
#include "native/audiodecoder.h"
#include "native/samplewindow.h"
#include "native/segmentplan.h"
#include "native/segmentstft.h"
#include "native/stemfolder.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmo {

const QStringList NativeSeparator::SOURCES = {QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"),
                                              QStringLiteral("vocals")};

namespace {

constexpr std::size_t READ_FRAMES = 65536;
// Rounds of segments (5.85 s of song each) run model by model: about 0.1 GB of
// samples in memory, and a network switch every 8 x shifts segments.
constexpr std::int64_t BLOCK_ROUNDS = 8;
constexpr std::int64_t WRITE_FRAMES = 65536;

struct MixStatistics {
    std::int64_t frames = 0;
    double mean = 0;
    double std = 0;
};

// separate.py's `ref = wav.mean(0)` and its mean and (unbiased) standard
// deviation, over the whole decoded file.
MixStatistics measure(AudioDecoder& decoder)
{
    std::vector<float> chunk(2 * READ_FRAMES);
    MixStatistics stats;
    // Sums around the first value keep the variance exact for a mix far from zero.
    double pivot = 0;
    double sum = 0;
    double squares = 0;
    decoder.start();
    for (std::size_t n; (n = decoder.read(chunk.data(), READ_FRAMES)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const float ref = (chunk[2 * i] + chunk[2 * i + 1]) / 2.0F;
            if (stats.frames == 0 && i == 0)
                pivot = ref;
            const double d = ref - pivot;
            sum += d;
            squares += d * d;
        }
        stats.frames += static_cast<std::int64_t>(n);
    }
    if (stats.frames > 0) {
        const auto count = static_cast<double>(stats.frames);
        stats.mean = pivot + sum / count;
        stats.std = stats.frames > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / count) / (count - 1))) : 0.0;
    }
    return stats;
}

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
    m_stft = std::make_unique<SegmentStft>(m_models.front()->samples());
}

NativeSeparator::~NativeSeparator() = default;

void NativeSeparator::throwIfCancelled() const
{
    if (m_cancelled.load())
        throw CancelledByUser();
}

void NativeSeparator::cancel()
{
    m_cancelled.store(true);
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

void NativeSeparator::reset()
{
    m_cancelled.store(false);
    for (const auto& model : m_models)
        model->reset();
}

void NativeSeparator::separate(const NativeJob& job, const Progress& progress)
{
    throwIfCancelled();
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
    const QStringList stems =
        twoStemIndex < 0 ? SOURCES : QStringList{job.twoStems, QStringLiteral("no_") + job.twoStems};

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
    // A cancel() before the decoder was registered must still stop it.
    if (m_cancelled.load())
        decoder.cancel();

    const MixStatistics stats = measure(decoder);
    const std::int64_t length = stats.frames;
    if (length == 0)
        throw Failure(QStringLiteral("AudioError"),
                      QStringLiteral("Could not load file %1: it holds no audio.").arg(job.filepath));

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
    const float mean = static_cast<float>(stats.mean);
    const float deviation = static_cast<float>(stats.std);
    std::vector<float> interleaved(static_cast<std::size_t>(SOURCES.size()) * 2 *
                                   static_cast<std::size_t>(WRITE_FRAMES));

    if (!(deviation > 0) || !std::isfinite(deviation)) {
        // demucs divides by the zero deviation and writes NaN; silence is what the file holds.
        std::fill(interleaved.begin(), interleaved.end(), 0.0F);
        for (std::int64_t at = 0; at < length; at += WRITE_FRAMES) {
            throwIfCancelled();
            for (int k = 0; k < stems.size(); ++k)
                folder.write(k, interleaved.data(), static_cast<std::size_t>(std::min(WRITE_FRAMES, length - at)));
        }
        counter.report(units);
        folder.commit();
        return;
    }

    const std::size_t samples = m_models.front()->samples();
    const std::size_t frames = m_models.front()->frames();
    const std::size_t spectrum = 4 * SegmentStft::BINS * frames;
    SegmentStft& stft = *m_stft;
    std::vector<float> segmentMix(2 * samples);
    std::vector<float> segmentSpectrum(spectrum);
    std::vector<float> outSpectra(SOURCES.size() * spectrum);
    std::vector<float> outWaves(SOURCES.size() * 2 * samples);
    std::vector<float> outFrequency(2 * samples);

    // The normalised mix, streamed from the second decoding.
    SampleWindow mix(2);
    std::vector<float> chunk(2 * READ_FRAMES);
    auto decodeTo = [&](std::int64_t end) {
        end = std::min(end, length);
        while (mix.end() < end) {
            const std::size_t n = decoder.read(chunk.data(), READ_FRAMES);
            if (n == 0)
                throw Failure(
                    QStringLiteral("AudioError"),
                    QStringLiteral("Could not load file %1: it decoded shorter the second time.").arg(job.filepath));
            const std::int64_t from = mix.end();
            mix.growTo(from + static_cast<std::int64_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                for (int c = 0; c < 2; ++c)
                    mix.at(c, from + static_cast<std::int64_t>(i)) = (chunk[2 * i + c] - mean) / deviation;
            }
        }
    };

    // Per source and channel: the sum over shifts of each shift's weighted mean,
    // for the positions not yet written.
    SampleWindow sums(2 * modelCount);
    auto runSegment = [&](int m, const SegmentPlan& plan, std::int64_t j) {
        const std::int64_t start = plan.inputStart(j);
        for (int c = 0; c < 2; ++c) {
            float* to = segmentMix.data() + static_cast<std::size_t>(c) * samples;
            for (std::int64_t i = 0; i < segment; ++i) {
                const std::int64_t n = start + i;
                to[i] = n >= 0 && n < length ? mix.at(c, n) : 0.0F;
            }
        }
        stft.forward(segmentMix.data(), segmentSpectrum.data());
        throwIfCancelled();
        m_models[static_cast<std::size_t>(m)]->run(segmentMix.data(), segmentSpectrum.data(), outSpectra.data(),
                                                   outWaves.data());
        throwIfCancelled();
        // Only the sub-model's own source: the bag weighs the others with zero.
        stft.inverse(outSpectra.data() + static_cast<std::size_t>(m) * spectrum, outFrequency.data());
        const float* time = outWaves.data() + static_cast<std::size_t>(m) * 2 * samples;

        const std::int64_t kept = plan.keptLength(j);
        const std::int64_t skip = plan.keptSkip(j);
        const std::int64_t first = plan.outputStart(j);
        sums.growTo(std::min(length, first + kept));
        for (std::int64_t i = std::max<std::int64_t>(0, -first); i < kept; ++i) {
            const float weight = plan.weight(i);
            const float total = plan.weightSum(j, i);
            for (int c = 0; c < 2; ++c) {
                const std::size_t at = static_cast<std::size_t>(c) * samples + static_cast<std::size_t>(skip + i);
                const float y = time[at] + outFrequency[at];
                sums.at(2 * m + c, first + i) += weight * y / total;
            }
        }
    };

    // De-normalised, clamped stems for [from, to).
    auto writeFinal = [&](std::int64_t from, std::int64_t to) {
        sums.growTo(to);
        for (std::int64_t at = from; at < to; at += WRITE_FRAMES) {
            const std::int64_t count = std::min(WRITE_FRAMES, to - at);
            std::vector<float*> out;
            for (int k = 0; k < stems.size(); ++k)
                out.push_back(interleaved.data() + static_cast<std::size_t>(k) * 2 * WRITE_FRAMES);
            for (std::int64_t i = 0; i < count; ++i) {
                for (int c = 0; c < 2; ++c) {
                    float source[4];
                    for (int k = 0; k < modelCount; ++k)
                        source[k] = sums.at(2 * k + c, at + i) / static_cast<float>(shifts) * deviation + mean;
                    auto clamp = [](float v) { return std::clamp(v, -0.99F, 0.99F); };
                    if (twoStemIndex < 0) {
                        for (int k = 0; k < modelCount; ++k)
                            out[static_cast<std::size_t>(k)][2 * i + c] = clamp(source[k]);
                    } else {
                        float rest = 0.0F;
                        for (int k = 0; k < modelCount; ++k) {
                            if (k != twoStemIndex)
                                rest += source[k];
                        }
                        out[0][2 * i + c] = clamp(source[twoStemIndex]);
                        out[1][2 * i + c] = clamp(rest);
                    }
                }
            }
            for (int k = 0; k < stems.size(); ++k)
                folder.write(k, out[static_cast<std::size_t>(k)], static_cast<std::size_t>(count));
        }
        sums.dropBefore(to);
    };

    // Model by model within a block of rounds: one network in memory at a time (a
    // network switch costs a compile from OpenVINO's cache, under half a second), and
    // the samples a block spans are all that stays in memory. A block starts with the
    // network in hand and the next one takes its models in reverse order, so a block
    // switches networks three times. Every position still receives its shifts and
    // segments in the order of the rounds, so the sums are those of the plain order.
    decoder.start();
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
        decodeTo(needed);
        for (const int m : order) {
            useModel(m);
            for (std::int64_t j = first; j <= last; ++j) {
                for (int s = 0; s < shifts; ++s) {
                    const SegmentPlan& plan = plans[static_cast<std::size_t>(m * shifts + s)];
                    if (j >= plan.count())
                        continue;
                    runSegment(m, plan, j);
                    counter.report(++done);
                }
            }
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
        writeFinal(written, final);
        written = final;
        mix.dropBefore(nextInput);
    }
    // The second decoding must end where the first did.
    decodeTo(length);
    if (decoder.read(chunk.data(), 1) != 0)
        throw Failure(QStringLiteral("AudioError"),
                      QStringLiteral("Could not load file %1: it decoded longer the second time.").arg(job.filepath));
    folder.commit();
}

} // namespace velmo
