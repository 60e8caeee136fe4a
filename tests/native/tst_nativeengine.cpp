// The native engine behind the engine seam, on the real model: its stems against
// demucs's own apply_model on torch with the same shift offsets (full-size random
// weights), a cancel during an inference, and the fall back to the Python engine
// when the networks cannot be prepared.
#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/output/placement.h"
#include "core/run/childengine.h"
#include "core/run/fallbackengine.h"
#include "native/nativeengine.h"
#include "native/nativejob.h"
#include "native/nativeseparator.h"
#include "native/openvinonetwork.h"
#include "stemcomparison.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <stop_token>
#include <thread>

using namespace velmo;

namespace {

// demucs's separate.main on its own model, recording the shift offsets it draws.
bool runDemucs(const QString& model, const QString& source, const QString& outputBase, int shifts, const QString& work,
               std::deque<std::int64_t>& offsets)
{
    const QString offsetsFile = QDir(work).filePath(QStringLiteral("offsets.txt"));
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TORCH_HOME"), QStringLiteral(VELMO_FULL_TORCH_HOME));
    python.setProcessEnvironment(environment);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(test::enginePython(),
                 {QStringLiteral(VELMO_TESTS_DIR "/native/demucs_offsets.py"), offsetsFile, QStringLiteral("--"),
                  QStringLiteral("-n"), model, QStringLiteral("--float32"), QStringLiteral("--clip-mode"),
                  QStringLiteral("clamp"), QStringLiteral("--shifts"), QString::number(shifts), QStringLiteral("-o"),
                  outputBase, source});
    const bool ok =
        python.waitForFinished(900000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << QString::fromLocal8Bit(python.readAll().right(3000));
    for (const QByteArray& line : test::readFile(offsetsFile).split('\n')) {
        if (!line.isEmpty())
            offsets.push_back(line.toLongLong());
    }
    return ok;
}

EngineJob jobFor(const QString& source, const QString& outputDir, int shifts = 1)
{
    EngineJob job;
    job.filepath = source;
    job.shifts = shifts;
    job.output_dir = outputDir;
    job.selected_stems =
        QStringList{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")};
    return job;
}

} // namespace

class TestNativeEngine : public QObject {
    Q_OBJECT

private:
    // The full-size networks the fixture prepared; the shift offsets come from the queue.
    std::deque<std::int64_t> m_offsets;
    std::size_t m_drawn = 0;
    std::unique_ptr<NativeEngine> m_engine;
    int m_preparationReports = 0;

    NativeEngine& fullEngine()
    {
        if (!m_engine) {
            NativeEngine::Setup setup;
            setup.preparation.torchHome = QStringLiteral(VELMO_FULL_TORCH_HOME);
            setup.preparation.cacheDir = QStringLiteral(VELMO_NETWORKS_FULL);
            setup.separator.shiftOffset = [this] {
                ++m_drawn;
                if (m_offsets.empty())
                    return std::int64_t{0};
                const std::int64_t offset = m_offsets.front();
                m_offsets.pop_front();
                return offset;
            };
            m_engine = std::make_unique<NativeEngine>(std::move(setup));
        }
        return *m_engine;
    }

private Q_SLOTS:
    void matchesDemucs_data();
    void matchesDemucs();
    void cancelStopsAnInference();
    void cancelBeforeTheCallPreparesNothing_data();
    void cancelBeforeTheCallPreparesNothing();
    void compiledNetworksAreReleasedWhenIdle();
    void compiledCacheGivesTheStemsOfAFreshCompile();
    void preparationFailureFallsBackToPython();
    void aNetworkThatWillNotCompileFallsBackMidFile();
    void aModelFileOfAnotherModelFailsTheFile();
};

void TestNativeEngine::matchesDemucs_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("encoding");
    QTest::addColumn<int>("shifts");
    const QString ft = QStringLiteral("htdemucs_ft");
    QTest::newRow("stereo 44.1 kHz 16-bit, 20 s")
        << ft << 20.0 << QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")} << 1;
    QTest::newRow("mono 48 kHz") << ft << 6.0
                                 << QStringList{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                                QStringLiteral("48000")}
                                 << 1;
    QTest::newRow("8-bit, two shifts") << ft << 6.0 << QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_u8")}
                                       << 2;
    // One network for every source: the other models, each once.
    QTest::newRow("htdemucs") << QStringLiteral("htdemucs") << 6.0 << QStringList{} << 1;
    QTest::newRow("htdemucs_6s, six stems") << QStringLiteral("htdemucs_6s") << 6.0 << QStringList{} << 1;
}

void TestNativeEngine::matchesDemucs()
{
    QFETCH(QString, model);
    QFETCH(double, seconds);
    QFETCH(QStringList, encoding);
    QFETCH(int, shifts);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("clip.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, seconds, 44100, encoding));

    const QString theirs = work.filePath(QStringLiteral("demucs"));
    m_offsets.clear();
    m_drawn = 0;
    QVERIFY(runDemucs(model, source, theirs, shifts, work.path(), m_offsets));
    const std::size_t recorded = m_offsets.size();
    const ModelDescription description = *modelNamed(model);
    QCOMPARE(recorded, static_cast<std::size_t>(description.checkpointCount() * shifts));

    NativeEngine& engine = fullEngine();
    const QString ours = work.filePath(QStringLiteral("native"));
    int lastPosition = -1;
    bool monotone = true;
    EngineReports reports;
    reports.progress = [&](int pass, int passes, int pct) {
        const int position = (pass * 100 + pct) * 100 / passes;
        monotone = monotone && position >= lastPosition;
        lastPosition = position;
    };
    reports.preparation = [this](int, int) { ++m_preparationReports; };
    EngineJob job = jobFor(source, ours, shifts);
    job.model = description;
    job.selected_stems = description.stems();
    job.engine_folder = QDir(ours).filePath(model + QStringLiteral("/clip"));
    engine.beginBatch();
    engine.separate(job, reports);
    engine.endBatch();

    // (A network that could not run would have thrown EngineUnavailable above.)
    // The fixture prepared the networks: they are used, not prepared again.
    QCOMPARE(m_preparationReports, 0);
    QCOMPARE(m_drawn, recorded);
    QVERIFY(monotone);
    QCOMPARE(lastPosition, 10000);

    const QString song = model + QStringLiteral("/clip");
    const QStringList stems = QDir(QDir(theirs).filePath(song)).entryList(QDir::Files, QDir::Name);
    QCOMPARE(stems.size(), description.sources.size());
    QCOMPARE(QDir(QDir(ours).filePath(song)).entryList(QDir::Files, QDir::Name), stems);
    for (const QString& stem : stems) {
        const double difference = test::largestWavDifference(QDir(ours).filePath(song + u'/' + stem),
                                                             QDir(theirs).filePath(song + u'/' + stem));
        qInfo("%s: largest difference %.3g", qPrintable(stem), difference);
        QVERIFY2(difference <= 1e-4, qPrintable(QStringLiteral("%1: %2").arg(stem).arg(difference)));
    }
}

void TestNativeEngine::cancelStopsAnInference()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("long.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 20.0, 44100, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}));
    NativeEngine& engine = fullEngine();
    engine.beginBatch();
    std::stop_source cancel;
    EngineJob job = jobFor(source, work.filePath(QStringLiteral("out")));
    job.stop = cancel.get_token();

    std::promise<void> inferring;
    std::atomic<bool> signalled{false};
    std::atomic<int> lastPct{0};
    EngineReports reports;
    reports.progress = [&](int pass, int, int pct) {
        lastPct = pass * 100 + pct;
        // Past the first segment: the next inference is under way.
        if (pct > 0 && !signalled.exchange(true))
            inferring.set_value();
    };
    auto running = std::async(std::launch::async, [&] {
        try {
            engine.separate(job, reports);
        } catch (const CancelledByUser&) {
            return QStringLiteral("cancelled");
        } catch (const Failure& failure) {
            return failure.message();
        }
        return QStringLiteral("finished");
    });
    QVERIFY(inferring.get_future().wait_for(std::chrono::minutes(5)) == std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int before = lastPct;
    cancel.request_stop();
    QCOMPARE(running.get(), QStringLiteral("cancelled"));
    // Stopped where it was: no further segment was reported, no song folder is left.
    QCOMPARE(lastPct.load(), before);
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("out/htdemucs_ft/long"))));

    // A cancel holds for the rest of its batch: the next call throws before it begins.
    std::atomic<int> reported{0};
    reports.progress = [&](int, int, int) { ++reported; };
    QVERIFY_EXCEPTION_THROWN(engine.separate(job, reports), CancelledByUser);
    QCOMPARE(reported.load(), 0);
    engine.endBatch();

    // The next batch, with a stop of its own, runs on the separator the cancel stopped.
    const QString shortSource = work.filePath(QStringLiteral("short.wav"));
    QVERIFY(test::makeTwoVoiceSource(shortSource, 3.0, 44100));
    engine.beginBatch();
    EngineJob next = jobFor(shortSource, work.filePath(QStringLiteral("next")));
    next.stop = std::stop_source().get_token();
    engine.separate(next, {});
    engine.endBatch();
    QCOMPARE(QDir(work.filePath(QStringLiteral("next/htdemucs_ft/short"))).entryList(QDir::Files).size(), 4);
}

// Cancel pressed before the call: it throws at once, before the networks are
// prepared (the export would leave a mark) and without handing the file to the
// fallback.
void TestNativeEngine::cancelBeforeTheCallPreparesNothing_data()
{
    QTest::addColumn<bool>("behindFallback");
    QTest::newRow("alone") << false;
    QTest::newRow("behind the Python engine") << true;
}

void TestNativeEngine::cancelBeforeTheCallPreparesNothing()
{
    QFETCH(bool, behindFallback);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString mark = work.filePath(QStringLiteral("exported"));
    const QString script = work.filePath(QStringLiteral("export.sh"));
    QVERIFY(test::writeFile(script, "touch '" + mark.toUtf8() + "'\nexit 3\n"));
    const QString song = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::writeToneWav(song, 1.0));
    NativeEngine::Setup setup;
    setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    setup.preparation.cacheDir = work.filePath(QStringLiteral("networks"));
    setup.preparation.python = QStringLiteral("/bin/sh");
    setup.preparation.script = script;
    auto native = std::make_unique<NativeEngine>(std::move(setup));
    const NativeEngine& inspected = *native;
    int fallbacksMade = 0;
    std::unique_ptr<Engine> engine;
    if (behindFallback)
        engine = std::make_unique<FallbackEngine>(std::move(native), [&]() -> std::unique_ptr<Engine> {
            ++fallbacksMade;
            return childEngineFactory(test::engineLauncher())();
        });
    else
        engine = std::move(native);

    std::stop_source cancel;
    cancel.request_stop();
    EngineJob job = jobFor(song, work.filePath(QStringLiteral("out")));
    job.stop = cancel.get_token();
    int reports = 0;
    EngineReports count;
    count.preparation = [&](int, int) { ++reports; };
    count.progress = [&](int, int, int) { ++reports; };
    engine->beginBatch();
    QVERIFY_THROWS_EXCEPTION(CancelledByUser, engine->separate(job, count));
    engine->endBatch();
    QCOMPARE(reports, 0);
    QVERIFY(!QFileInfo::exists(mark));
    QVERIFY(!inspected.holdsCompiledNetworks());
    QCOMPARE(fallbacksMade, 0);
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("out"))));
}

// The compiled networks outlive a batch for keepCompiledFor, longer when another
// batch begins meanwhile, and are then given back; the next batch compiles them again.
// Reduced-size networks: only their lifetime matters here.
void TestNativeEngine::compiledNetworksAreReleasedWhenIdle()
{
    using namespace std::chrono_literals;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("short.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 3.0, 44100));
    NativeEngine::Setup setup;
    setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    setup.preparation.cacheDir = QStringLiteral(VELMO_NETWORKS_REDUCED);
    setup.keepCompiledFor = 2s;
    NativeEngine engine(std::move(setup));
    const QString stems = work.filePath(QStringLiteral("out/htdemucs_ft/short"));
    const auto batch = [&] {
        engine.beginBatch();
        engine.separate(jobFor(source, work.filePath(QStringLiteral("out"))), {});
        engine.endBatch();
    };

    QVERIFY(!engine.holdsCompiledNetworks());
    batch();
    QVERIFY(engine.holdsCompiledNetworks());
    engine.beginBatch();
    std::this_thread::sleep_for(3s);
    QVERIFY(engine.holdsCompiledNetworks());
    engine.endBatch();
    QTRY_VERIFY_WITH_TIMEOUT(!engine.holdsCompiledNetworks(), 20000);

    QVERIFY(QDir(stems).removeRecursively());
    batch();
    QVERIFY(QFileInfo::exists(stems + QStringLiteral("/vocals.wav")));
}

// OpenVINO's compiled cache is trusted only as far as this shows: the engine, which
// fills the cache and compiles from it again whenever it switches networks, and a
// second engine that finds it filled give byte for byte the stems of networks
// compiled afresh without any cache. Reduced-size networks, fixed shift offsets.
void TestNativeEngine::compiledCacheGivesTheStemsOfAFreshCompile()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 50.0, 44100));
    const auto offsets = [next = std::int64_t{0}]() mutable {
        next = (next + 7919) % (NativeSeparator::MAX_SHIFT + 1);
        return next;
    };
    const auto stemsIn = [](const QString& outputBase) {
        QStringList bytes;
        const QDir song(outputBase + QStringLiteral("/htdemucs_ft/song"));
        for (const QString& stem : song.entryList(QDir::Files, QDir::Name))
            bytes << stem + u':' + QString::fromLatin1(test::readFile(song.filePath(stem)).toBase64());
        return bytes;
    };

    // Afresh: the four networks compiled without a cache, all held at once.
    ModelPreparation::Setup prepared;
    prepared.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    prepared.cacheDir = QStringLiteral(VELMO_NETWORKS_REDUCED);
    const QStringList files = ModelPreparation(prepared).preparedNetworks();
    QCOMPARE(files.size(), 4);
    std::vector<std::unique_ptr<SegmentNetwork>> networks;
    for (const QString& file : files)
        networks.push_back(std::make_unique<OpenVinoNetwork>(file, OpenVinoNetwork::Options{}));
    NativeSeparatorOptions options;
    options.shiftOffset = offsets;
    NativeSeparator fresh(std::move(networks), options);
    const QString freshBase = work.filePath(QStringLiteral("fresh"));
    fresh.separate({source, _get_demucs_dir(source, freshBase), 2, {}}, {});
    const QStringList expected = stemsIn(freshBase);
    QCOMPARE(expected.size(), 4);

    // The same networks in a folder of their own, so that its compiled cache starts empty.
    const QString cacheDir = work.filePath(QStringLiteral("networks"));
    QVERIFY(QDir().mkpath(cacheDir));
    for (const QString& file : files)
        QVERIFY(QFile::link(file, QDir(cacheDir).filePath(QFileInfo(file).fileName())));
    for (const char* which : {"filling the cache", "from the filled cache"}) {
        NativeEngine::Setup setup;
        setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
        setup.preparation.cacheDir = cacheDir;
        setup.separator.shiftOffset = offsets;
        NativeEngine engine(std::move(setup));
        const QString base = work.filePath(QString::fromLatin1(which));
        EngineJob job = jobFor(source, base, 2);
        engine.beginBatch();
        engine.separate(job, {});
        engine.endBatch();
        QVERIFY2(!QDir(cacheDir + QStringLiteral("/compiled")).isEmpty(), which);
        QVERIFY2(stemsIn(base) == expected, which);
    }
}

void TestNativeEngine::preparationFailureFallsBackToPython()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // An export that fails after announcing its first sub-model.
    const QString script = work.filePath(QStringLiteral("export.sh"));
    QVERIFY(test::writeFile(script, "echo 'preparing 1/4 f7e0c4bc'\necho 'error: the network would not export'\n"
                                    "exit 3\n"));
    const QString song = work.filePath(QStringLiteral("song.wav"));
    const QString other = work.filePath(QStringLiteral("other.wav"));
    QVERIFY(test::writeToneWav(song, 3.0));
    QVERIFY(test::writeToneWav(other, 2.0));

    QStringList fellBack;
    QString reason;
    QString exportOutput;
    NativeEngine::Setup setup;
    setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    setup.preparation.cacheDir = work.filePath(QStringLiteral("networks"));
    setup.preparation.python = QStringLiteral("/bin/sh");
    setup.preparation.script = script;
    FallbackEngine engine(std::make_unique<NativeEngine>(std::move(setup)), childEngineFactory(test::engineLauncher()),
                          [&](const QString& filepath, const Failure& why) {
                              fellBack << filepath;
                              reason = why.message();
                              exportOutput = why.engineOutput();
                          });

    QList<int> prepared;
    int progressReports = 0;
    EngineReports reports;
    reports.preparation = [&](int k, int) { prepared << k; };
    reports.progress = [&](int, int, int) { ++progressReports; };
    engine.beginBatch();
    engine.separate(jobFor(song, work.filePath(QStringLiteral("out"))), reports);
    engine.separate(jobFor(other, work.filePath(QStringLiteral("out"))), reports);
    QVERIFY(engine.fellBackThisBatch());
    engine.endBatch();

    QCOMPARE(prepared, QList<int>{1});
    // One record for the batch, naming its first file and why.
    QCOMPARE(fellBack, QStringList{song});
    QVERIFY2(reason.contains(QStringLiteral("the network would not export")), qPrintable(reason));
    QVERIFY(exportOutput.contains(QStringLiteral("preparing 1/4")));
    // The Python engine separated both files, reporting as it does.
    QVERIFY(progressReports > 0);
    for (const QString& name : {QStringLiteral("song"), QStringLiteral("other")})
        QCOMPARE(QDir(work.filePath(QStringLiteral("out/htdemucs_ft/") + name)).entryList(QDir::Files).size(), 4);
    // Nothing half-prepared is left to be taken for a network.
    QVERIFY(QDir(work.filePath(QStringLiteral("networks"))).entryList({QStringLiteral("*.onnx*")}).isEmpty());

    // The next batch asks the native engine again.
    engine.beginBatch();
    prepared.clear();
    engine.separate(jobFor(other, work.filePath(QStringLiteral("again"))), reports);
    engine.endBatch();
    QCOMPARE(prepared, QList<int>{1});
    QCOMPARE(fellBack.size(), 2);
}

// Only the network the separator starts with is compiled before the file; one that
// will not compile when its turn comes hands the file, from its start, and the rest of
// the batch to the Python engine, with the one record, and leaves nothing of its own.
void TestNativeEngine::aNetworkThatWillNotCompileFallsBackMidFile()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString song = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::writeToneWav(song, 3.0));
    ModelPreparation::Setup prepared;
    prepared.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    prepared.cacheDir = QStringLiteral(VELMO_NETWORKS_REDUCED);
    const QStringList files = ModelPreparation(prepared).preparedNetworks();
    QCOMPARE(files.size(), 4);
    const QDir networks(work.filePath(QStringLiteral("networks")));
    QVERIFY(QDir().mkpath(networks.path()));
    QVERIFY(test::writeFile(networks.filePath(QFileInfo(files.first()).fileName()), "not a network"));
    for (qsizetype i = 1; i < files.size(); ++i)
        QVERIFY(QFile::link(files.at(i), networks.filePath(QFileInfo(files.at(i)).fileName())));

    QStringList fellBack;
    QString reason;
    NativeEngine::Setup setup;
    setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
    setup.preparation.cacheDir = networks.path();
    FallbackEngine engine(std::make_unique<NativeEngine>(std::move(setup)), childEngineFactory(test::engineLauncher()),
                          [&](const QString& filepath, const Failure& why) {
                              fellBack << filepath;
                              reason = why.message();
                          });
    int progressReports = 0;
    EngineReports reports;
    reports.progress = [&](int, int, int) { ++progressReports; };
    engine.beginBatch();
    engine.separate(jobFor(song, work.filePath(QStringLiteral("out"))), reports);
    QVERIFY(engine.fellBackThisBatch());
    engine.endBatch();

    QCOMPARE(fellBack, QStringList{song});
    QVERIFY2(reason.contains(QStringLiteral("Cannot load the network")), qPrintable(reason));
    QVERIFY(progressReports > 0);
    // The Python engine's four stems and nothing the native engine had begun.
    const QDir stems(work.filePath(QStringLiteral("out/htdemucs_ft/song")));
    QCOMPARE(stems.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("bass.wav"), QStringLiteral("drums.wav"), QStringLiteral("other.wav"),
                          QStringLiteral("vocals.wav")}));
}

// A checkpoint of another model (htdemucs_6s's under htdemucs's name): the file fails
// with the reason, nothing is prepared, and the Python engine, which would load the
// same file, is not asked.
void TestNativeEngine::aModelFileOfAnotherModelFailsTheFile()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString checkpoints = work.filePath(QStringLiteral("torch/hub/checkpoints"));
    QVERIFY(QDir().mkpath(checkpoints));
    const QString from = QStringLiteral(VELMO_TEST_TORCH_HOME "/hub/checkpoints/");
    QVERIFY(QFile::copy(from + QStringLiteral("5c90dfd2-34c22ccb.th"),
                        QDir(checkpoints).filePath(QStringLiteral("955717e8-8726e21a.th"))));
    const QString song = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::writeToneWav(song, 2.0));
    NativeEngine::Setup setup;
    setup.preparation.torchHome = work.filePath(QStringLiteral("torch"));
    setup.preparation.cacheDir = work.filePath(QStringLiteral("networks"));
    int fallbacksMade = 0;
    FallbackEngine engine(std::make_unique<NativeEngine>(std::move(setup)), [&]() -> std::unique_ptr<Engine> {
        ++fallbacksMade;
        return childEngineFactory(test::engineLauncher())();
    });
    EngineJob job = jobFor(song, work.filePath(QStringLiteral("out")));
    job.model = *modelNamed(QStringLiteral("htdemucs"));
    engine.beginBatch();
    try {
        engine.separate(job, {});
        QFAIL("another model's checkpoint was separated with");
    } catch (const Failure& failure) {
        QVERIFY2(failure.message().contains(QStringLiteral("is not htdemucs's")), qPrintable(failure.message()));
    }
    engine.endBatch();
    QCOMPARE(fallbacksMade, 0);
    QVERIFY(QDir(work.filePath(QStringLiteral("networks"))).entryList({QStringLiteral("*.onnx*")}).isEmpty());
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("out/htdemucs"))));
}

QTEST_GUILESS_MAIN(TestNativeEngine)
#include "tst_nativeengine.moc"
