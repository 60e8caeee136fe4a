// The packaged build as installed: `cmake --install` into a temporary folder,
// then one batch run from inside the installed tree (see bundleprobe.cpp).
#include "core/model/knownmodels.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestBundle : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tree;

private Q_SLOTS:
    void initTestCase()
    {
        m_tree = m_dir.filePath(QStringLiteral("Velmo tree"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(
            QStringLiteral(VELMO_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(VELMO_BINARY_DIR), QStringLiteral("--prefix"), m_tree});
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    void treeLayout()
    {
        const QDir tree(m_tree);
        QVERIFY(QFileInfo(tree.filePath(QStringLiteral("velmo"))).isExecutable());
        QVERIFY(QFileInfo(tree.filePath(QStringLiteral("velmo.bundle"))).isFile());
        QVERIFY(QFileInfo(tree.filePath(QStringLiteral("resources/qz_logo.png"))).size() > 0);
        QVERIFY(QFileInfo(tree.filePath(QStringLiteral("resources/torch_cache/hub/checkpoints"))).isDir());
        // Every known model's checkpoints.
        int checkpoints = 0;
        for (const velmo::ModelDescription& model : velmo::knownModels())
            checkpoints += model.checkpointCount();
        QCOMPARE(QDir(tree.filePath(QStringLiteral("resources/torch_cache/hub/checkpoints")))
                     .entryList({QStringLiteral("*.th")}, QDir::Files)
                     .size(),
                 checkpoints);

        // The shipped ffmpeg is a program of its own, not a link out of the tree.
        const QFileInfo ffmpeg(tree.filePath(QStringLiteral("resources/ffmpeg")));
        QVERIFY(ffmpeg.isExecutable());
        QVERIFY(!ffmpeg.isSymLink());
        QProcess version;
        version.start(ffmpeg.filePath(), {QStringLiteral("-version")});
        QVERIFY(version.waitForFinished(30000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().startsWith("ffmpeg version"));
        // Its ffprobe beside it, for the native engine.
        const QFileInfo ffprobe(tree.filePath(QStringLiteral("resources/ffprobe")));
        QVERIFY(ffprobe.isExecutable());
        QVERIFY(!ffprobe.isSymLink());
    }

    void batchInTheTree_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("native") << QStringLiteral("native");
        QTest::newRow("python") << QStringLiteral("python");
    }

    // One batch from inside the tree, with TORCH_HOME pointing elsewhere and no
    // ffmpeg on the search path: the models can only come from the shipped cache
    // and the rest stems can only be mixed by the shipped ffmpeg. The native engine
    // prepares its networks from the shipped cache with the shipped export script.
    void batchInTheTree()
    {
        QFETCH(QString, engine);
        // The settings file, in the tree as the application directory, keeps the
        // update check off the network.
        QVERIFY(velmo::test::writeFile(QDir(m_tree).filePath(QStringLiteral("qz_velmo.ini")),
                                       "[settings]\ncheck_updates = false\nengine = " + engine.toUtf8() + "\n"));
        // Each row starts without the other's error-log records.
        QFile::remove(QDir(m_tree).filePath(QStringLiteral("qz_velmo_error.log")));
        const QString probe = QDir(m_tree).filePath(QStringLiteral("velmo_bundle_probe"));
        QFile::remove(probe);
        QVERIFY(QFile::copy(QStringLiteral(VELMO_BUNDLE_PROBE), probe));

        const QString song = m_dir.filePath(QStringLiteral("input/Tree Song.wav"));
        QVERIFY(QDir().mkpath(QFileInfo(song).path()));
        QVERIFY(velmo::test::writeToneWav(song, 6.0));
        const QString emptyBin = m_dir.filePath(QStringLiteral("empty-bin"));
        QVERIFY(QDir().mkpath(emptyBin));
        const QString out = m_dir.filePath(QStringLiteral("results-") + engine);
        const QString userCache = m_dir.filePath(QStringLiteral("cache-") + engine);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TORCH_HOME"), m_dir.filePath(QStringLiteral("no-models-here")));
        env.insert(QStringLiteral("PATH"), emptyBin);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), userCache);
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(m_dir.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        const QString reportFile = m_dir.filePath(QStringLiteral("probe-") + engine + QStringLiteral(".json"));
        run.start(probe, {song, out, reportFile});
        QVERIFY(run.waitForFinished(16 * 60 * 1000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        const QJsonObject seen = QJsonDocument::fromJson(velmo::test::readFile(reportFile)).object();
        QVERIFY2(!seen.isEmpty(), output.constData());
        // An error record says why a file failed, or why the native engine fell back.
        const QString errorLog = QDir(m_tree).filePath(QStringLiteral("qz_velmo_error.log"));
        QVERIFY2(!QFile::exists(errorLog), velmo::test::readFile(errorLog).constData());

        const QDir resources(QDir(m_tree).filePath(QStringLiteral("resources")));
        QVERIFY(seen[QStringLiteral("ended")].toBool());
        QVERIFY(seen[QStringLiteral("bundled")].toBool());
        QCOMPARE(QFileInfo(seen[QStringLiteral("resourceDir")].toString()).canonicalFilePath(),
                 resources.canonicalPath());
        QCOMPARE(QFileInfo(seen[QStringLiteral("TORCH_HOME")].toString()).canonicalFilePath(),
                 QFileInfo(resources.filePath(QStringLiteral("torch_cache"))).canonicalFilePath());
        QCOMPARE(QFileInfo(seen[QStringLiteral("ffmpeg")].toString()).canonicalFilePath(),
                 QFileInfo(resources.filePath(QStringLiteral("ffmpeg"))).canonicalFilePath());
        if (engine == u"native") {
            // The network ran on the CPU plugin shipped in the tree.
            const QString plugin = seen[QStringLiteral("openvinoCpu")].toString();
            QVERIFY2(plugin.startsWith(QDir(m_tree).canonicalPath() + QStringLiteral("/lib/")), qPrintable(plugin));
            QCOMPARE(seen[QStringLiteral("libtorch")].toString(), QString());
            QCOMPARE(QDir(userCache + QStringLiteral("/velmo/networks"))
                         .entryList({QStringLiteral("*.onnx")}, QDir::Files)
                         .size(),
                     4);
        } else {
            QVERIFY(!seen[QStringLiteral("libtorch")].toString().isEmpty());
            QCOMPARE(seen[QStringLiteral("openvinoCpu")].toString(), QString());
        }
        // A relocatable tree keeps its settings file in itself and runs the engine
        // from the development set-up's environment.
        QCOMPARE(seen[QStringLiteral("settingsFile")].toString(),
                 QDir(m_tree).filePath(QStringLiteral("qz_velmo.ini")));
        QCOMPARE(seen[QStringLiteral("errorLog")].toString(),
                 QDir(m_tree).filePath(QStringLiteral("qz_velmo_error.log")));
        QCOMPARE(seen[QStringLiteral("python")].toString(), velmo::test::enginePython());
        const QString venv = QFileInfo(velmo::test::enginePython()).dir().absoluteFilePath(QStringLiteral(".."));
        QVERIFY2(seen[QStringLiteral("engineModule")].toString().startsWith(QDir::cleanPath(venv) + u'/'),
                 qPrintable(seen[QStringLiteral("engineModule")].toString()));
        QCOMPARE(seen[QStringLiteral("row")].toString(), QStringLiteral("ok"));
        QVERIFY2(seen[QStringLiteral("status")].toString().startsWith(QStringLiteral("Done!  completed in ")),
                 output.constData());

        const QDir final(out + QStringLiteral("/velmo/Tree Song"));
        QCOMPARE(final.entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("drums.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        QVERIFY(velmo::test::readFile(final.filePath(QStringLiteral("other.wav"))).startsWith("RIFF"));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/htdemucs_ft/Tree Song")));
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
