// The native engine against the in-process Python engine, full-size weights, one run:
//
//   velmo_nativeenginebench speedup     native_engine_speedup (and _bf16_ where the CPU has it)
//   velmo_nativeenginebench cancel      native_cancel_latency_s over 10 presses
//   velmo_nativeenginebench difference  native_stem_max_abs_diff against demucs, same offsets
//   velmo_nativeenginebench bf16        each stem's signal-to-difference ratio of bf16 against f32
//   velmo_nativeenginebench whole ENGINE CLIP   one batch of CLIP and nothing else, for timing whole
//                                       runs: ENGINE is native, native-bf16, python (in-process) or child
//
// Engines are made and started as velmo makes them (startUpForEveryEngine,
// pythonEngineFactory, chooseEngine with the settings file's keys) and run whole
// batches through DemucsApp. The native engine's networks are prepared into the
// user's cache (XDG_CACHE_HOME) before anything is timed.
#include "app/startup.h"
#include "benchbatches.h"
#include "core/common/complement.h"
#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/run/enginethreads.h"
#include "native/bf16probe.h"
#include "native/modelpreparation.h"
#include "native/nativeengine.h"
#include "native/openvinonetwork.h"
#include "native/openvinonetworksource.h"
#include "stemcomparison.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

using namespace velmo;

namespace {

using bench::Batches;
using bench::EngineChoice;

bool makeClip(const QString& path, double seconds)
{
    return test::writeToneWav(path, seconds);
}

int speedup(const QTemporaryDir& dir)
{
    const QString clip = dir.filePath(QStringLiteral("clip20.wav"));
    const QString warm = dir.filePath(QStringLiteral("warm.wav"));
    if (!makeClip(clip, 20.0) || !makeClip(warm, 2.0))
        return 1;
    // Each engine's first batch prepares, compiles or loads; the figure is a later one.
    const auto timed = [&](EngineChoice kind, const char* name) {
        Batches batches(dir.filePath(QString::fromLatin1(name)), kind);
        batches.run(warm);
        const double seconds = batches.run(clip);
        std::printf("%s_seconds: %.2f\n", name, seconds);
        std::fflush(stdout);
        return seconds;
    };
    const double python = timed(EngineChoice::InProcessPython, "python_engine");
    const double native = timed(EngineChoice::Native, "native_engine");
    std::printf("native_engine_speedup: %.3f\n", python / native);
    if (OpenVinoNetwork::cpuSupportsBf16()) {
        const double bf16 = timed(EngineChoice::NativeBf16, "native_engine_bf16");
        std::printf("native_engine_bf16_speedup: %.3f\n", python / bf16);
    }
    return 0;
}

// Ten presses of Cancel at seeded random moments of an 8-s clip's batch (a shorter
// batch than the speed figures', the presses fall just as well into inferences);
// the longest time from the press to the status line's "Cancelled".
int cancelLatency(const QTemporaryDir& dir)
{
    const QString clip = dir.filePath(QStringLiteral("clip8.wav"));
    const QString warm = dir.filePath(QStringLiteral("warm.wav"));
    if (!makeClip(clip, 8.0) || !makeClip(warm, 2.0))
        return 1;
    Batches batches(dir.filePath(QStringLiteral("cancel")), EngineChoice::Native);
    batches.run(warm);
    const double full = batches.run(clip);
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> moment(0.05, 0.95);
    double longest = 0;
    for (int press = 0; press < 10; ++press) {
        const double at = moment(random) * full;
        if (!batches.start(clip) || !bench::stillRunsAfter(batches.app(), at))
            continue;
        const double seconds = bench::secondsToCancelled(batches.app()).value_or(INFINITY);
        std::fprintf(stderr, "press %d at %.2f s: %.3f s\n", press + 1, at, seconds);
        longest = std::max(longest, seconds);
        batches.waitForIdle();
    }
    std::printf("native_cancel_latency_s: %.3f\n", longest);
    return 0;
}

// The native engine's stems against demucs's separate.main with the offsets it drew.
int difference(const QTemporaryDir& dir, const QString& offsetsScript)
{
    const QString clip = dir.filePath(QStringLiteral("clip.wav"));
    if (!makeClip(clip, 20.0))
        return 1;
    const QString offsetsFile = dir.filePath(QStringLiteral("offsets.txt"));
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(test::enginePython(), {offsetsScript, offsetsFile, QStringLiteral("--"), QStringLiteral("-n"),
                                        defaultModel().name, QStringLiteral("--float32"), QStringLiteral("--clip-mode"),
                                        QStringLiteral("clamp"), QStringLiteral("--shifts"), QStringLiteral("1"),
                                        QStringLiteral("-o"), dir.filePath(QStringLiteral("demucs")), clip});
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return 1;
    std::deque<std::int64_t> offsets;
    for (const QByteArray& line : test::readFile(offsetsFile).split('\n')) {
        if (!line.isEmpty())
            offsets.push_back(line.toLongLong());
    }
    NativeEngine::Setup setup;
    setup.threads = 0;
    setup.separator.shiftOffset = [&] {
        const std::int64_t offset = offsets.empty() ? 0 : offsets.front();
        if (!offsets.empty())
            offsets.pop_front();
        return offset;
    };
    NativeEngine engine(std::move(setup));
    EngineJob job;
    job.filepath = clip;
    job.shifts = 1;
    job.output_dir = dir.filePath(QStringLiteral("native"));
    job.selected_stems = STEMS;
    engine.beginBatch();
    engine.separate(job, {});
    engine.endBatch();
    double largest = 0;
    for (const QString& stem : defaultModel().sources) {
        const QString song =
            QLatin1Char('/') + defaultModel().name + QStringLiteral("/clip/") + stem + QStringLiteral(".wav");
        largest = std::max(
            largest, test::largestWavDifference(job.output_dir + song, dir.filePath(QStringLiteral("demucs")) + song));
    }
    std::printf("native_stem_max_abs_diff: %.3g\n", largest);
    return 0;
}

// The native engine's stems of a 20-s clip at "Normal (1x)" in bf16 against f32, the
// same shift offsets: 10 log10(f32 energy / difference energy) per stem, in dB.
int bf16Fidelity(const QTemporaryDir& dir)
{
    if (!OpenVinoNetwork::cpuSupportsBf16()) {
        std::fprintf(stderr, "velmo_nativeenginebench: this processor has no native bf16\n");
        return 0;
    }
    const QString clip = dir.filePath(QStringLiteral("clip.wav"));
    if (!test::makeTwoVoiceSource(clip, 20.0, SAMPLE_RATE))
        return 1;
    // The probe the engine runs once per network and machine before it trusts bf16: its
    // cost, and each network's lower signal-to-difference ratio on the probe segment.
    ModelPreparation preparation(ModelPreparation::Setup{});
    const QStringList networks = preparation.prepare();
    OpenVinoNetworkSource source(
        {engineThreads().value_or(0), OpenVinoNetwork::Precision::F32, preparation.compiledCacheDir(), 1});
    QElapsedTimer probing;
    probing.start();
    for (qsizetype k = 0; k < networks.size(); ++k) {
        const Bf16Verdict verdict = Bf16Probe::probe(source, networks.at(k), {});
        std::printf("native_bf16_probe_sdr_db_%s: %.1f\n", qPrintable(defaultModel().sources.at(k)), verdict.sdrDb);
        std::printf("native_bf16_probe_trusted_%s: %d\n", qPrintable(defaultModel().sources.at(k)),
                    verdict.trusted ? 1 : 0);
    }
    std::printf("native_bf16_probe_seconds: %.2f\n", static_cast<double>(probing.elapsed()) / 1000.0);
    const auto separate = [&](OpenVinoNetwork::Precision precision, const QString& out) {
        NativeEngine::Setup setup;
        setup.threads = engineThreads().value_or(0);
        setup.precision = precision;
        // The same offsets in both runs, spread over the range.
        setup.separator.shiftOffset = [n = std::int64_t{0}]() mutable {
            n = (n * 7919 + 4409) % (NativeSeparator::MAX_SHIFT + 1);
            return n;
        };
        NativeEngine engine(std::move(setup));
        EngineJob job;
        job.filepath = clip;
        job.shifts = 2;
        job.output_dir = out;
        job.selected_stems = STEMS;
        engine.beginBatch();
        engine.separate(job, {});
        engine.endBatch();
        return out + QLatin1Char('/') + defaultModel().name + QStringLiteral("/clip/");
    };
    const QString f32 = separate(OpenVinoNetwork::Precision::F32, dir.filePath(QStringLiteral("f32")));
    const QString bf16 = separate(OpenVinoNetwork::Precision::Bf16, dir.filePath(QStringLiteral("bf16")));
    double lowest = INFINITY;
    for (const QString& stem : STEMS) {
        const std::vector<float> reference = test::floatWavSamples(f32 + stem + QStringLiteral(".wav"));
        const std::vector<float> other = test::floatWavSamples(bf16 + stem + QStringLiteral(".wav"));
        if (reference.empty() || reference.size() != other.size())
            return 1;
        double signal = 0;
        double difference = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            signal += double(reference[i]) * reference[i];
            difference += (double(reference[i]) - other[i]) * (double(reference[i]) - other[i]);
        }
        const double db = 10 * std::log10(signal / difference);
        std::printf("native_bf16_sdr_db_%s: %.1f\n", qPrintable(stem), db);
        lowest = std::min(lowest, db);
    }
    std::printf("native_bf16_sdr_db: %.1f\n", lowest);
    return 0;
}

// One batch of `clip` in a DemucsApp of its own, the process's only work: what a user
// who starts Velmo, separates one file and quits waits for, bar the window.
int whole(const QTemporaryDir& dir, const QString& engine, const QString& clip)
{
    const std::map<QString, EngineChoice> kinds{{QStringLiteral("native"), EngineChoice::Native},
                                                {QStringLiteral("native-bf16"), EngineChoice::NativeBf16},
                                                {QStringLiteral("python"), EngineChoice::InProcessPython},
                                                {QStringLiteral("child"), EngineChoice::ChildPython}};
    const auto kind = kinds.find(engine);
    if (kind == kinds.end() || !QFileInfo(clip).isFile())
        return 2;
    Batches batches(dir.filePath(QStringLiteral("whole")), kind->second);
    const double seconds = batches.run(QFileInfo(clip).absoluteFilePath());
    const QStringList stems =
        QDir(batches.outputBase() + QStringLiteral("/velmo/") + QFileInfo(clip).completeBaseName())
            .entryList({QStringLiteral("*.wav")}, QDir::Files);
    std::printf("batch_seconds: %.2f\nstems: %lld\n", seconds, static_cast<long long>(stems.size()));
    return stems.size() == 4 ? 0 : 1;
}

// Two separations of `clip`, one batch, with `model`'s networks at "Normal (1x)"
// (full-size weights), its stems `stems` (comma-separated, or "all") and the complement
// `complement`: the networks are prepared first, then the engine's separations alone are
// timed, compiling its networks from OpenVINO's cache as a batch does. The first file
// compiles the network it starts with; a later one starts with the network in hand.
// Prints "first_seconds: S" and "seconds: S" (the second file's).
int modelSpeed(const QTemporaryDir& dir, const QString& model, const QString& stems, const QString& complement,
               const QString& clip)
{
    const std::optional<ModelDescription> description = modelNamed(model);
    const std::optional<Complement> method = complementFromWord(complement);
    if (!description || !method || !QFileInfo(clip).isFile())
        return 2;
    ModelPreparation::Setup preparation;
    preparation.model = *description;
    ModelPreparation(preparation).prepare();
    NativeEngine::Setup setup;
    setup.threads = engineThreads().value_or(0);
    NativeEngine engine(std::move(setup));
    EngineJob job;
    job.filepath = QFileInfo(clip).absoluteFilePath();
    job.shifts = shiftsForPreset(QStringLiteral("Normal (1x)"));
    job.output_dir = dir.filePath(QStringLiteral("out"));
    job.model = *description;
    job.selected_stems = stems == u"all" ? description->stems() : stems.split(u',');
    job.use_two_stems = job.selected_stems.size() == 1;
    job.complement = *method;
    engine.beginBatch();
    for (const char* name : {"first_seconds", "seconds"}) {
        QElapsedTimer timer;
        timer.start();
        engine.separate(job, {});
        std::printf("%s: %.2f\n", name, static_cast<double>(timer.elapsed()) / 1000.0);
    }
    engine.endBatch();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As velmo starts, before the application object, for both kinds of engine.
    startUpForEveryEngine(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir dir;
    try {
        if (what == u"speedup")
            return speedup(dir);
        if (what == u"cancel")
            return cancelLatency(dir);
        if (what == u"bf16")
            return bf16Fidelity(dir);
        if (what == u"difference" && argc > 2)
            return difference(dir, QString::fromLocal8Bit(argv[2]));
        if (what == u"whole" && argc > 3)
            return whole(dir, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        if (what == u"model" && argc > 5)
            return modelSpeed(dir, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo_nativeenginebench: %s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: velmo_nativeenginebench speedup | cancel | bf16 | difference OFFSETS_SCRIPT | whole ENGINE CLIP | "
        "model NAME STEMS|all sum|minus CLIP\n");
    return 2;
}
