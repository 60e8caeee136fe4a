/*
 * Runs the preparation of a model's networks against temporary folders and checks which networks
 * it exports, reuses, removes or refuses. init() fills a fresh model cache and network cache, a
 * test spoils one thing in them, and prepare() then records the progress calls, which show what
 * was exported again. preparedNetworks() is the view without exporting: it gives the complete
 * list, or an empty one as soon as a network is missing or its checkpoint has changed. Many tests
 * therefore take the complete list first, do the damage and compare with that list at the end.
 */
#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/process/childprocess.h"
#include "native/modelpreparation.h"
#include "nativetestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <mutex>
#include <stop_token>
#include <utility>

using namespace velmo;

namespace {

using Calls = QList<std::pair<int, int>>;

// Names the partial files left in the folder, such as "x.onnx.partial-123". Hidden ones are listed
// too, so a leading dot would not let a leftover go unnoticed.
QStringList partialFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

// Reduced weights. Each test starts from a copy of the model cache and of the prepared
// networks of the fixture, so only what a test changes is exported again.
class TestModelPreparation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Both folders lie inside m_dir and are set anew by init(), so a test may damage what they
    // hold.
    QString m_torchHome;
    QString m_cache;

    // Returns a new value on each call, so a test can change the model, python or site of its own
    // copy. The fields not named here keep their defaults.
    ModelPreparation::Setup setup() const { return {m_torchHome, m_cache}; }

    // `model` counts from 0, while the progress calls count from 1: checkpoint(1) belongs to the
    // call {2, 4}.
    QString checkpoint(int model) const { return ModelPreparation(setup()).checkpoints().at(model); }

    // Copies the files that match, without going into subfolders. It fails at the first file that
    // cannot be copied, which includes one already present in `to`, since QFile::copy does not
    // overwrite.
    static bool copyFiles(const QString& from, const QString& to, const QString& pattern)
    {
        if (!QDir().mkpath(to))
            return false;
        const QStringList names = QDir(from).entryList({pattern}, QDir::Files);
        for (const QString& name : names) {
            if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return false;
        }
        // No match counts as failure, so a missing fixture stops init() instead of leaving an
        // empty cache to test on.
        return !names.isEmpty();
    }

    // Returns the progress calls as pairs of the network's position and the bag's size. An empty
    // result means nothing was exported. When the preparation throws, the exception passes through
    // and `files` stays as it was.
    static Calls prepare(ModelPreparation& preparation, QStringList* files = nullptr, const std::stop_token& stop = {})
    {
        Calls calls;
        const QStringList prepared = preparation.prepare([&](int k, int n) { calls.append({k, n}); }, stop);
        if (files)
            *files = prepared;
        return calls;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the changes of another.
    void init()
    {
        // Replacing the pointer also deletes the previous test's folder with its contents.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_torchHome = m_dir->filePath(QStringLiteral("torch"));
        m_cache = m_dir->filePath(QStringLiteral("cache"));
        QVERIFY(copyFiles(QStringLiteral(VELMO_TEST_TORCH_HOME "/hub/checkpoints"),
                          m_torchHome + QStringLiteral("/hub/checkpoints"), QStringLiteral("*.th")));
        // htdemucs_ft's alone: the fixtures' folder holds every model's.
        QVERIFY(QDir().mkpath(m_cache));
        const QStringList prepared =
            ModelPreparation({QStringLiteral(VELMO_TEST_TORCH_HOME), QStringLiteral(VELMO_NETWORKS_REDUCED)})
                .preparedNetworks();
        // Checked before copying, because an incomplete fixture gives an empty list and the loop
        // below would then copy nothing without complaint.
        QCOMPARE(prepared.size(), 4);
        for (const QString& network : prepared)
            QVERIFY(QFile::copy(network, QDir(m_cache).filePath(QFileInfo(network).fileName())));
    }

    void defaultFolders_data()
    {
        QTest::addColumn<QByteArray>("torchHome");
        QTest::addColumn<QString>("expectedTorchHome");
        QTest::addColumn<QString>("expectedCache");
        QTest::addRow("TORCH_HOME set") << QByteArray("/models/torch") << QStringLiteral("/models/torch")
                                        << QStringLiteral("/xdg-cache/velmo/networks");
        // With TORCH_HOME unset the model cache falls back to "torch" below XDG_CACHE_HOME, here
        // /xdg-cache/torch.
        QTest::addRow("TORCH_HOME unset")
            << QByteArray() << QStringLiteral("/xdg-cache/torch") << QStringLiteral("/xdg-cache/velmo/networks");
    }

    // As torch finds its model cache; the networks beside it in the user's cache.
    void defaultFolders()
    {
        QFETCH(QByteArray, torchHome);
        QFETCH(QString, expectedTorchHome);
        QFETCH(QString, expectedCache);
        const QByteArray savedTorchHome = qgetenv("TORCH_HOME");
        const QByteArray savedXdg = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", "/xdg-cache");
        if (torchHome.isEmpty())
            qunsetenv("TORCH_HOME");
        else
            qputenv("TORCH_HOME", torchHome);
        // The environment is read while this object is built, so the variables have to be set
        // before it and can be put back right after it.
        const ModelPreparation::Setup defaults;
        qputenv("TORCH_HOME", savedTorchHome);
        if (savedXdg.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedXdg);
        // Compared after the environment is put back, because a failing QCOMPARE leaves the
        // function at once.
        QCOMPARE(defaults.torchHome, expectedTorchHome);
        QCOMPARE(defaults.cacheDir, expectedCache);
    }

    // The fixture's networks were named by the export script: the keys agree.
    void reusesPreparedNetworks()
    {
        ModelPreparation preparation(setup());
        // Listed before and after, to show that a run with nothing to do neither adds nor removes
        // a file.
        const QStringList before = QDir(m_cache).entryList(QDir::Files);
        QStringList files;
        QCOMPARE(prepare(preparation, &files), Calls{});
        QCOMPARE(files.size(), 4);
        for (int model = 0; model < 4; ++model) {
            // The signature is the checkpoint's file name up to its first hyphen: "a-b.th" gives
            // "a". A network's name has to start with the same part.
            const QString signature = QFileInfo(checkpoint(model)).fileName().section(QLatin1Char('-'), 0, 0);
            QVERIFY2(QFileInfo(files.at(model)).fileName().startsWith(signature + QLatin1Char('-')),
                     qPrintable(files.at(model)));
            QVERIFY(QFile::exists(files.at(model)));
        }
        QCOMPARE(QDir(m_cache).entryList(QDir::Files), before);
    }

    void preparesWhatIsMissingOnce()
    {
        ModelPreparation preparation(setup());
        const QStringList files = preparation.preparedNetworks();
        QCOMPARE(files.size(), 4);
        // Index 2 is the third network, hence the one call {3, 4} below: it gives the place in the
        // bag, not the number of exports.
        QVERIFY(QFile::remove(files.at(2)));
        // One missing network empties the whole list, so a caller cannot start with three of four.
        QVERIFY(preparation.preparedNetworks().isEmpty());

        QStringList again;
        QCOMPARE(prepare(preparation, &again), (Calls{{3, 4}}));
        QCOMPARE(again, files);
        QCOMPARE(prepare(preparation), Calls{});
    }

    // As the Debian package runs it: the system's python with the engine's packages in
    // a folder of its own (here the environment's), the user's PYTHONPATH ignored.
    void preparesOnTheSystemPythonWithASite()
    {
        // This folder holds a demucs package that raises when imported, so an export that took
        // modules from PYTHONPATH would fail here.
        const QString userPath = m_dir->filePath(QStringLiteral("user-path"));
        QVERIFY(QDir().mkpath(userPath + QStringLiteral("/demucs")));
        QVERIFY(test::writeFile(userPath + QStringLiteral("/demucs/__init__.py"),
                                "raise ImportError('the user\\'s PYTHONPATH was used')\n"));
        ModelPreparation::Setup system = setup();
        system.python = QStringLiteral("/usr/bin/python3");
        // Goes from the interpreter's folder up and into lib: "/env/bin" becomes
        // "/env/lib/python3.11/site-packages". The Python version is part of the path, so it has
        // to change with the environment's.
        system.site = QDir::cleanPath(QFileInfo(test::enginePython()).absolutePath() +
                                      QStringLiteral("/../lib/python3.11/site-packages"));
        QVERIFY(QFileInfo::exists(system.site + QStringLiteral("/demucs")));
        ModelPreparation preparation(system);
        const QStringList files = preparation.preparedNetworks();
        QCOMPARE(files.size(), 4);
        QVERIFY(QFile::remove(files.at(0)));

        const QByteArray savedPath = qgetenv("PYTHONPATH");
        qputenv("PYTHONPATH", userPath.toLocal8Bit());
        Calls calls;
        // Keeps the reason of a failed export until PYTHONPATH is restored. Comparing it with an
        // empty string then prints that reason.
        QString failure;
        try {
            calls = prepare(preparation);
        } catch (const Failure& e) {
            failure = e.message();
        }
        qputenv("PYTHONPATH", savedPath);
        QCOMPARE(failure, QString());
        QCOMPARE(calls, (Calls{{1, 4}}));
        QCOMPARE(preparation.preparedNetworks(), files);
    }

    void preparesAChangedCheckpointAgain()
    {
        // The checkpoint keeps its file name while its content changes, so the name alone cannot
        // tell whether a network is still current.
        ModelPreparation preparation(setup());
        const QStringList files = preparation.preparedNetworks();
        QCOMPARE(files.size(), 4);
        QVERIFY(test::runTorchReference({QStringLiteral("alter"), QStringLiteral("--checkpoint"), checkpoint(1),
                                         QStringLiteral("--how"), QStringLiteral("reweight")}));
        // The same object, which has seen the checkpoint before.
        QVERIFY(preparation.preparedNetworks().isEmpty());

        QStringList again;
        QCOMPARE(prepare(preparation, &again), (Calls{{2, 4}}));
        QCOMPARE(again.size(), 4);
        // The network of the changed checkpoint gets another file name, while those at 0, 2 and 3
        // keep theirs.
        QVERIFY(again.at(1) != files.at(1));
        QCOMPARE(again.mid(2), files.mid(2));
        QCOMPARE(again.at(0), files.at(0));
        // A fresh object (the next start) computes the same key.
        QCOMPARE(ModelPreparation(setup()).preparedNetworks(), again);
    }

    // An export leaves neither the networks of an earlier revision nor a compiled form
    // behind; the current revision's networks of another model cache stay, and so does
    // what is not a network of this bag.
    void exportRemovesWhatItReplaces()
    {
        ModelPreparation preparation(setup());
        const QStringList current = preparation.preparedNetworks();
        QCOMPARE(current.size(), 4);
        // Without ".onnx" a network's name has three parts joined by hyphens: the signature, the
        // key and the revision.
        const QStringList parts = QFileInfo(current.at(0)).completeBaseName().split(QLatin1Char('-'));
        QCOMPARE(parts.size(), 3);
        const QString& signature = parts.at(0);
        const QString& revision = parts.at(2);
        const QString otherKey(16, QLatin1Char('b'));
        // Three kinds that have to go: the first network's name with the revision g1, a name with
        // no revision, and a compiled blob. The first stands for an earlier revision as long as
        // the current one is not g1.
        const QStringList replaced{signature + QLatin1Char('-') + parts.at(1) + QStringLiteral("-g1.onnx"),
                                   signature + QLatin1Char('-') + otherKey + QStringLiteral(".onnx"),
                                   QStringLiteral("compiled/1234567890.blob")};
        // Each of these lacks one trait of the replaced files: it has the current revision, a
        // signature from outside the bag, a name that is not a network's, or an ending other than
        // .blob.
        const QStringList kept{signature + QLatin1Char('-') + otherKey + QLatin1Char('-') + revision +
                                   QStringLiteral(".onnx"),
                               QStringLiteral("0123abcd-") + otherKey + QStringLiteral("-g1.onnx"),
                               signature + QStringLiteral("-notes.onnx"), QStringLiteral("compiled/notes.txt")};
        // Opening a file for writing does not create its folder, so this comes before the loop.
        QVERIFY(QDir(m_cache).mkpath(QStringLiteral("compiled")));
        for (const QString& name : replaced + kept) {
            QFile file(m_cache + QLatin1Char('/') + name);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        }

        // The removal makes one export necessary, and it is an export that clears old files away.
        // The second network is missing, so the call is {2, 4}.
        QVERIFY(QFile::remove(current.at(1)));
        QCOMPARE(prepare(preparation), (Calls{{2, 4}}));
        QCOMPARE(preparation.preparedNetworks(), current);
        for (const QString& name : replaced)
            QVERIFY2(!QFile::exists(m_cache + QLatin1Char('/') + name), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFile::exists(m_cache + QLatin1Char('/') + name), qPrintable(name));
    }

    void cancelLeavesNoUsableFile()
    {
        // With no network left, the preparation has four exports ahead of it when the stop
        // arrives.
        for (const QString& file : ModelPreparation(setup()).preparedNetworks())
            QVERIFY(QFile::remove(file));
        ModelPreparation preparation(setup());
        std::stop_source cancel;
        std::promise<void> started;
        // prepare() on a thread of its own that lives until it returns, as the engine's worker.
        auto preparing = std::async(std::launch::async, [&] {
            return preparation.prepare(
                [&, first = true](int, int) mutable {
                    // A promise can be set once and throws the second time, so later progress
                    // calls must not reach set_value().
                    if (std::exchange(first, false))
                        started.set_value();
                },
                cancel.get_token());
        });
        // Waits for the first progress call, so the stop meets a preparation under way and not one
        // that has yet to begin.
        started.get_future().wait();
        cancel.request_stop();
        // get() rethrows on this thread what prepare() threw on the other.
        QVERIFY_THROWS_EXCEPTION(CancelledByUser, preparing.get());
        QVERIFY(preparation.preparedNetworks().isEmpty());
        QCOMPARE(partialFiles(m_cache), QStringList{});

        // Its stop holds for every later call with its token: no export starts.
        QCOMPARE(QDir(m_cache).entryList({QStringLiteral("*.onnx")}, QDir::Files).size(), 0);
        // A stop source cannot be reset, so this token still asks for a stop and the call has to
        // end before it exports anything.
        QVERIFY_THROWS_EXCEPTION(CancelledByUser, prepare(preparation, nullptr, cancel.get_token()));
        QCOMPARE(QDir(m_cache).entryList({QStringLiteral("*.onnx")}, QDir::Files).size(), 0);

        // The next batch's stop is its own: the networks are prepared.
        QCOMPARE(prepare(preparation, nullptr, std::stop_source().get_token()),
                 (Calls{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
        QCOMPARE(preparation.preparedNetworks().size(), 4);
    }

    // A partial file of an export that died is never used, and the next preparation
    // removes it; one of an export still running stays.
    void removesWhatAKilledExportLeft()
    {
        ModelPreparation preparation(setup());
        const QStringList files = preparation.preparedNetworks();
        QCOMPARE(files.size(), 4);
        QVERIFY(QFile::remove(files.at(3)));
        // Runs a command that ends at once, to get the id of a process that really existed and is
        // gone.
        std::shared_ptr<ChildProcess> gone = ChildProcess::start(QStringLiteral("true"), {});
        gone->waitForExit();
        const QString dead = files.at(3) + QStringLiteral(".partial-%1").arg(gone->pid());
        // An exited child keeps its process id until it is reaped, so this has to happen before
        // the preparation looks for the process.
        gone->reap();
        // This test's own process id stands for an export still running, since the process is
        // alive throughout.
        const QString running = files.at(3) + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(test::writeFile(dead, QByteArrayLiteral("half a network")));
        QVERIFY(test::writeFile(running, QByteArrayLiteral("half a network")));
        // Neither partial file passes for the missing fourth network.
        QVERIFY(preparation.preparedNetworks().isEmpty());

        QCOMPARE(prepare(preparation), (Calls{{4, 4}}));
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(running));
        QCOMPARE(preparation.preparedNetworks(), files);
    }

    // Each failure says why; a model file no engine can run (damaged, cut short, or of
    // another model) is refused as such, so that the engine fails the file instead of
    // handing it to the Python engine, which would load the same file.
    void failureCarriesTheReason_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        // True where ModelFileRefused is expected, false where it has to be another Failure. A
        // missing file can still be supplied, so it is not a refusal.
        QTest::addColumn<bool>("refused");
        const QString ft = QStringLiteral("htdemucs_ft");
        QTest::addRow("truncated checkpoint")
            << ft << QStringLiteral("truncate") << QStringLiteral("zip archive") << true;
        QTest::addRow("random embedding shift") << ft << QStringLiteral("random-shift")
                                                << QStringLiteral("shifts its positional embedding at random") << false;
        QTest::addRow("missing checkpoint")
            << ft << QStringLiteral("remove") << QStringLiteral("is not in the model cache") << false;
        QTest::addRow("another model's checkpoint")
            << QStringLiteral("htdemucs") << QStringLiteral("six sources")
            << QStringLiteral("is not htdemucs's: its sources are drums, bass, other, vocals, guitar, piano") << true;
    }

    void failureCarriesTheReason()
    {
        QFETCH(QString, model);
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(bool, refused);
        ModelPreparation::Setup chosen = setup();
        chosen.model = *modelNamed(model);
        // The last checkpoint exists whatever the size of the bag, so the same line serves both
        // models in the table.
        const QString file = ModelPreparation(chosen).checkpoints().last();
        if (how == QLatin1String("remove")) {
            QVERIFY(QFile::remove(file));
        } else if (how == QLatin1String("six sources")) {
            ModelPreparation::Setup six = setup();
            six.model = *modelNamed(QStringLiteral("htdemucs_6s"));
            // QFile::copy does not overwrite, so the model's own checkpoint has to go before the
            // six-source one can take its name.
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::copy(ModelPreparation(six).checkpoints().first(), file));
        } else {
            // The remaining values of `how` go to the reference script unchanged, so a new row
            // needs a kind of damage the script knows.
            QVERIFY(test::runTorchReference(
                {QStringLiteral("alter"), QStringLiteral("--checkpoint"), file, QStringLiteral("--how"), how}));
        }
        ModelPreparation preparation(chosen);
        try {
            prepare(preparation);
            QFAIL("the preparation succeeded");
        } catch (const ModelFileRefused& failure) {
            // The type that arrives is checked against the row before its text, and the failure's
            // message is printed when the type is the wrong one.
            QVERIFY2(refused, qPrintable(failure.message()));
            QVERIFY2(failure.message().contains(reason), qPrintable(failure.message()));
        } catch (const Failure& failure) {
            QVERIFY2(!refused, qPrintable(failure.message()));
            QVERIFY2(failure.message().contains(reason), qPrintable(failure.message()));
        }
        // A failed preparation has to clean up as a cancelled one does.
        QCOMPARE(partialFiles(m_cache), QStringList{});
        // init() put the networks of htdemucs_ft in the cache, so in the rows that alter its
        // checkpoint this shows that the old network is not taken for the changed file.
        if (how != QLatin1String("remove"))
            QVERIFY(preparation.preparedNetworks().isEmpty());
    }
};

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestModelPreparation)
#include "tst_modelpreparation.moc"
