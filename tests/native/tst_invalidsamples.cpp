// No stem that finishes "ok" ever holds a sample that is not a number. Stand-in networks
// (behind the native engine's network source, on the reduced networks' files) corrupt one
// chosen segment in one precision, so every outcome runs on any processor: bf16 proving
// itself once per network, a NaN in bf16 starting the file again in f32, a NaN in f32
// failing the file, and a Python engine's stem with a NaN refused; each through the engine,
// the window and `velmo separate`'s run. Where the processor has bf16, the reduced
// networks also run in bf16 through the engine for real.

#include "app/startup.h"
#include "console/separaterun.h"
#include "core/common/finitesamples.h"
#include "core/output/stemcheck.h"
#include "core/run/childengine.h"
#include "native/bf16verdicts.h"
#include "native/modelpreparation.h"
#include "native/nativeengine.h"
#include "native/openvinonetwork.h"
#include "native/openvinonetworksource.h"
#include "standinnetworksource.h"
#include "support/batchwatcher.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <future>

using namespace velmo;

namespace {

constexpr const char* kInvalid = "The model produced invalid samples";

QStringList reducedNetworks()
{
    return ModelPreparation({QStringLiteral(VELMO_TEST_TORCH_HOME), QStringLiteral(VELMO_NETWORKS_REDUCED)})
        .preparedNetworks();
}

// How the network source should misbehave, and what the user asked for.
struct Fault {
    NetworkPrecision asked = NetworkPrecision::Bf16;
    NetworkPrecision corruptIn = NetworkPrecision::Bf16;
    int corruptModel = -1;
    float bf16Error = 1e-4F;
};

} // namespace

class TestInvalidSamples : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_networks;
    QString m_song;
    int m_cases = 0;
    QStringList m_notes;

    QString newFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_cases));
        QDir().mkpath(folder);
        return folder;
    }

    std::shared_ptr<test::StandInNetworkSource> source(const Fault& fault)
    {
        auto made = std::make_shared<test::StandInNetworkSource>(m_networks);
        made->corruptModel = fault.corruptModel;
        made->corruptPrecision = fault.corruptIn;
        // The probe runs a network once; the separator's second segment is past it.
        made->corruptRun = 2;
        made->bf16Error = fault.bf16Error;
        return made;
    }

    // The engine on the stand-ins, its notes into m_notes, its verdicts in `verdicts`.
    NativeEngine::Setup engineSetup(std::shared_ptr<NetworkSource> networks, NetworkPrecision precision,
                                    const QString& verdicts)
    {
        NativeEngine::Setup setup;
        setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
        setup.preparation.cacheDir = QStringLiteral(VELMO_NETWORKS_REDUCED);
        setup.networks = std::move(networks);
        setup.precision = precision;
        setup.verdictDir = verdicts;
        setup.separator.shiftSeed = 7;
        setup.note = [this](const QString&, const QString& text) { m_notes << text; };
        return setup;
    }

    static EngineJob jobFor(const QString& song, const QString& out)
    {
        EngineJob job;
        job.filepath = song;
        job.shifts = 1;
        job.output_dir = out;
        job.selected_stems = STEMS;
        return job;
    }

    static QString engineSongDir(const QString& out) { return out + QStringLiteral("/htdemucs_ft/song"); }

    // The stems an engine of `setup` separates the song into, by name.
    static QMap<QString, QByteArray> separateWith(NativeEngine& engine, const QString& song, const QString& out)
    {
        engine.beginBatch();
        engine.separate(jobFor(song, out), {});
        engine.endBatch();
        return test::filesWithBytesBelow(engineSongDir(out));
    }

    static int verdictsSaying(const QString& dir, bool trusted)
    {
        int count = 0;
        for (const QString& name : QDir(dir).entryList({u'*' + Bf16Verdicts::suffix()}, QDir::Files)) {
            const QByteArray text = test::readFile(QDir(dir).filePath(name));
            count += text.startsWith(trusted ? "trusted\n" : "refused\n") ? 1 : 0;
        }
        return count;
    }

    // The window as app/ wires it, with the engine `engineFactory`; the song in its list.
    std::unique_ptr<DemucsApp> makeWindow(QWidget& root, const QString& appDir, EngineFactory engineFactory,
                                          const QString& out)
    {
        AppSeams seams = test::offlineSeams(appDir);
        seams.engineFactory = std::move(engineFactory);
        auto app = std::make_unique<DemucsApp>(&root, seams);
        app->_select_quality(QStringLiteral("Normal (1x)"));
        app->output_var() = out;
        app->_on_drop({m_song});
        return app;
    }

    EngineFactory nativeFactory(const RunConfig& config, const Fault& fault, const QString& verdicts)
    {
        NativeEngine::Setup setup = nativeEngineSetup(config, fault.asked == NetworkPrecision::Bf16);
        setup.preparation.torchHome = QStringLiteral(VELMO_TEST_TORCH_HOME);
        setup.preparation.cacheDir = QStringLiteral(VELMO_NETWORKS_REDUCED);
        setup.networks = source(fault);
        setup.verdictDir = verdicts;
        return nativeEngineFactory(config, setup);
    }

    // A Python engine (the stand-in's command line) whose complement stem holds a NaN.
    EngineFactory pythonWithNan(const QString& folder)
    {
        const QString script = QDir(folder).filePath(QStringLiteral("nan.engine"));
        test::writeFile(script, "floatlayout no_vocals\n");
        return childEngineFactory({QStringLiteral(VELMO_STANDIN_ENGINE), script});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_networks = reducedNetworks();
        QCOMPARE(m_networks.size(), 4);
        m_song = m_dir.filePath(QStringLiteral("song.wav"));
        QVERIFY(test::writeToneWav(m_song, 12.0));
        qputenv("VELMO_SHIFT_SEED", "7");
    }
    void init() { m_notes.clear(); }

    // A network proves itself once: trusted, refused, or never asked on a processor
    // without bf16; the verdicts outlive the engine, so the next Velmo probes nothing.
    void bf16ProvesItselfOncePerNetwork_data()
    {
        QTest::addColumn<bool>("processorHasBf16");
        QTest::addColumn<float>("bf16Error");
        QTest::addColumn<bool>("trusted");
        QTest::addRow("within the bound") << true << 1e-4F << true;
        QTest::addRow("too far from f32") << true << 0.05F << false;
        QTest::addRow("no bf16 on this processor") << false << 1e-4F << false;
    }
    void bf16ProvesItselfOncePerNetwork()
    {
        QFETCH(bool, processorHasBf16);
        QFETCH(float, bf16Error);
        QFETCH(bool, trusted);
        const QString folder = newFolder();
        const QString verdicts = QDir(folder).filePath(QStringLiteral("verdicts"));
        const NetworkPrecision expected = trusted ? NetworkPrecision::Bf16 : NetworkPrecision::F32;
        for (int start = 0; start < 2; ++start) {
            auto networks = source({NetworkPrecision::Bf16, NetworkPrecision::Bf16, -1, bf16Error});
            networks->processorHasBf16 = processorHasBf16;
            NativeEngine engine(engineSetup(networks, NetworkPrecision::Bf16, verdicts));
            separateWith(engine, m_song, QDir(folder).filePath(QStringLiteral("out%1").arg(start)));
            QCOMPARE(engine.precisions(), std::vector<NetworkPrecision>(4, expected));
            // The probe compiles each network once in each precision, at the first start only.
            const int probed = start == 0 && processorHasBf16 ? 4 : 0;
            QCOMPARE(networks->made(NetworkPrecision::F32), probed + (trusted ? 0 : 4));
            QCOMPARE(networks->made(NetworkPrecision::Bf16), probed + (trusted ? 4 : 0));
        }
        QCOMPARE(verdictsSaying(verdicts, true), processorHasBf16 && trusted ? 4 : 0);
        QCOMPARE(verdictsSaying(verdicts, false), processorHasBf16 && !trusted ? 4 : 0);
        // The error log hears of a refusal once, naming every network and why.
        if (processorHasBf16 && !trusted) {
            QCOMPARE(m_notes.size(), 1);
            QVERIFY2(m_notes.first().contains(QStringLiteral("below 40 dB")), qPrintable(m_notes.first()));
            for (const QString& network : m_networks)
                QVERIFY(m_notes.first().contains(QFileInfo(network).fileName()));
        } else {
            QCOMPARE(m_notes, QStringList{});
        }
    }

    // A NaN in bf16 mid-file: the file starts again in f32 and ends exactly as an f32
    // run does; bf16 is refused on this machine from then on, for the rest of the batch
    // and the next Velmo. A NaN in f32 fails the file and leaves nothing.
    void aNanInBf16StartsTheFileAgainInF32()
    {
        const QString folder = newFolder();
        const QString verdicts = QDir(folder).filePath(QStringLiteral("verdicts"));
        NativeEngine f32(engineSetup(source({}), NetworkPrecision::F32, verdicts + QStringLiteral("-f32")));
        const QMap<QString, QByteArray> expected =
            separateWith(f32, m_song, QDir(folder).filePath(QStringLiteral("f32")));
        QCOMPARE(expected.size(), 4);

        auto networks = source({NetworkPrecision::Bf16, NetworkPrecision::Bf16, 3});
        NativeEngine engine(engineSetup(networks, NetworkPrecision::Bf16, verdicts));
        const QString out = QDir(folder).filePath(QStringLiteral("bf16"));
        engine.beginBatch();
        engine.separate(jobFor(m_song, out), {});
        QCOMPARE(test::filesWithBytesBelow(engineSongDir(out)), expected);
        QCOMPARE(engine.precisions(), std::vector<NetworkPrecision>(4, NetworkPrecision::F32));
        QCOMPARE(m_notes.size(), 1);
        QVERIFY2(m_notes.first().contains(QStringLiteral("starts again in f32")), qPrintable(m_notes.first()));
        QVERIFY(m_notes.first().contains(QLatin1String(kInvalid)));
        // The rest of the batch: f32, with nothing probed again.
        const int bf16Made = networks->made(NetworkPrecision::Bf16);
        const QString next = QDir(folder).filePath(QStringLiteral("next"));
        engine.separate(jobFor(m_song, next), {});
        engine.endBatch();
        QCOMPARE(test::filesWithBytesBelow(engineSongDir(next)), expected);
        QCOMPARE(networks->made(NetworkPrecision::Bf16), bf16Made);
        QCOMPARE(verdictsSaying(verdicts, false), 4);

        // The next Velmo reads the verdicts and never computes in bf16.
        auto later = source({});
        NativeEngine again(engineSetup(later, NetworkPrecision::Bf16, verdicts));
        separateWith(again, m_song, QDir(folder).filePath(QStringLiteral("later")));
        QCOMPARE(later->made(NetworkPrecision::Bf16), 0);
    }

    // Cancel reaches the probe's run at once: nothing is judged, kept or written.
    void cancelStopsTheProbe()
    {
        const QString folder = newFolder();
        const QString verdicts = QDir(folder).filePath(QStringLiteral("verdicts"));
        auto networks = source({});
        networks->stallFirst = true;
        NativeEngine engine(engineSetup(networks, NetworkPrecision::Bf16, verdicts));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        std::stop_source cancel;
        EngineJob job = jobFor(m_song, out);
        job.stop = cancel.get_token();
        engine.beginBatch();
        auto running = std::async(std::launch::async, [&] { engine.separate(job, {}); });
        networks->waitUntilStalled();
        cancel.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancelledByUser, running.get());
        engine.endBatch();
        QCOMPARE(networks->made(NetworkPrecision::Bf16), 0);
        QVERIFY(QDir(verdicts).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/htdemucs_ft")));
    }

    void aNanInF32FailsTheFile()
    {
        const QString folder = newFolder();
        NativeEngine engine(engineSetup(source({NetworkPrecision::F32, NetworkPrecision::F32, 0}),
                                        NetworkPrecision::F32, QDir(folder).filePath(QStringLiteral("verdicts"))));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        engine.beginBatch();
        try {
            engine.separate(jobFor(m_song, out), {});
            QFAIL("a file with invalid samples was separated");
        } catch (const InvalidSamples& failure) {
            QCOMPARE(failure.message(), QLatin1String(kInvalid));
        }
        engine.endBatch();
        QVERIFY2(!QFileInfo::exists(out + QStringLiteral("/htdemucs_ft")), "the failed file left its folder");
        QCOMPARE(m_notes, QStringList{});
    }

    // The three outcomes as the user meets them: the window's row and status line, and
    // `velmo separate`'s exit code, the error log, and nothing of a failed song left.
    void outcomesInTheWindowAndOnTheCommandLine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("logged");
        QTest::addRow("bf16 starts again in f32") << QStringLiteral("bf16 NaN") << true << "starts again in f32";
        QTest::addRow("f32 fails") << QStringLiteral("f32 NaN") << false << kInvalid;
        QTest::addRow("a Python engine's stem is refused") << QStringLiteral("python NaN") << false << kInvalid;
    }
    void outcomesInTheWindowAndOnTheCommandLine()
    {
        QFETCH(QString, engine);
        QFETCH(bool, ok);
        QFETCH(QString, logged);
        for (const bool window : {true, false}) {
            const QString folder = newFolder();
            const QString appDir = QDir(folder).filePath(QStringLiteral("app"));
            QVERIFY(QDir().mkpath(appDir));
            const QString out = QDir(folder).filePath(QStringLiteral("out"));
            const RunConfig config = test::offlineSeams(appDir).config;
            const QString verdicts = QDir(folder).filePath(QStringLiteral("verdicts"));
            EngineFactory factory;
            if (engine == u"bf16 NaN")
                factory = nativeFactory(config, {NetworkPrecision::Bf16, NetworkPrecision::Bf16, 3}, verdicts);
            else if (engine == u"f32 NaN")
                factory = nativeFactory(config, {NetworkPrecision::F32, NetworkPrecision::F32, 3}, verdicts);
            else
                factory = pythonWithNan(folder);

            if (window) {
                QWidget root;
                const std::unique_ptr<DemucsApp> app = makeWindow(root, appDir, factory, out);
                test::BatchWatcher watch(*app);
                app->_start();
                QTRY_VERIFY_WITH_TIMEOUT(!app->run_state().running && app->widgets().btn_start->isEnabled(), 300000);
                watch.noteStatus();
                QCOMPARE(app->widgets().file_tree->topLevelItem(0)->text(1),
                         ok ? QStringLiteral("ok") : QStringLiteral("x"));
                const bool errorShown = std::any_of(watch.statuses.begin(), watch.statuses.end(), [](const QString& s) {
                    return s.startsWith(QStringLiteral("Error: ") + QLatin1String(kInvalid));
                });
                QCOMPARE(errorShown, !ok);
                QVERIFY(app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!")));
            } else {
                SeparateRun run;
                run.files = {m_song};
                run.params.selected_stems = {QStringLiteral("vocals")};
                run.params.shifts = 2;
                run.params.output_dir = out;
                run.engineFactory = factory;
                run.findFfmpeg = [] { return QStringLiteral("ffmpeg"); };
                run.errorLogPath = config.errorLogPath();
                QCOMPARE(runSeparate(run), ok ? kExitAllSeparated : kExitSomeFailed);
            }
            const QString log = QString::fromLocal8Bit(test::readFile(config.errorLogPath()));
            QVERIFY2(log.contains(logged), qPrintable(log));
            const QMap<QString, QByteArray> left = test::filesWithBytesBelow(out);
            if (ok) {
                QCOMPARE(left.keys(), (QStringList{QStringLiteral("velmo/song/other.wav"),
                                                   QStringLiteral("velmo/song/vocals.wav")}));
                refuseInvalidStems(out + QStringLiteral("/velmo/song"));
            } else {
                QVERIFY2(left.isEmpty(), qPrintable(left.keys().join(u' ')));
            }
        }
    }

    // The reduced networks in bf16 for real, where the processor has it: every network
    // passes its probe (the export's form is finite in bf16) and every stem is finite.
    void reducedNetworksSeparateInBf16()
    {
        if (!OpenVinoNetwork::cpuSupportsBf16())
            QSKIP("this processor has no bfloat16 instructions");
        const QString folder = newFolder();
        NativeEngine::Setup setup =
            engineSetup(nullptr, NetworkPrecision::Bf16, QDir(folder).filePath(QStringLiteral("verdicts")));
        setup.networks = std::make_shared<OpenVinoNetworkSource>(
            OpenVinoNetwork::Options{0, NetworkPrecision::F32, QDir(folder).filePath(QStringLiteral("compiled")), 1});
        NativeEngine engine(std::move(setup));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        const QMap<QString, QByteArray> stems = separateWith(engine, m_song, out);
        QCOMPARE(engine.precisions(), std::vector<NetworkPrecision>(4, NetworkPrecision::Bf16));
        QCOMPARE(stems.size(), 4);
        refuseInvalidStems(engineSongDir(out));
        QCOMPARE(m_notes, QStringList{});
    }
};

QTEST_MAIN(TestInvalidSamples)
#include "tst_invalidsamples.moc"
