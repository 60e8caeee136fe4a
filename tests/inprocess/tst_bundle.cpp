// The packaged build as installed: `cmake --install` into a temporary folder,
// then one batch run from inside the installed tree (see bundleprobe.cpp).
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
        QCOMPARE(QDir(tree.filePath(QStringLiteral("resources/torch_cache/hub/checkpoints")))
                     .entryList({QStringLiteral("*.th")}, QDir::Files)
                     .size(),
                 4);

        // The shipped ffmpeg is a program of its own, not a link out of the tree.
        const QFileInfo ffmpeg(tree.filePath(QStringLiteral("resources/ffmpeg")));
        QVERIFY(ffmpeg.isExecutable());
        QVERIFY(!ffmpeg.isSymLink());
        QProcess version;
        version.start(ffmpeg.filePath(), {QStringLiteral("-version")});
        QVERIFY(version.waitForFinished(30000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().startsWith("ffmpeg version"));
    }

    // One batch from inside the tree, with TORCH_HOME pointing elsewhere and no
    // ffmpeg on the search path: the models can only come from the shipped cache
    // and the rest stems can only be mixed by the shipped ffmpeg.
    void batchInTheTree()
    {
        // The settings file, in the tree as the application directory, keeps the
        // update check off the network.
        QVERIFY(velmo::test::writeFile(QDir(m_tree).filePath(QStringLiteral("qz_velmo.ini")),
                                       "[settings]\ncheck_updates = false\nengine = python\n"));
        const QString probe = QDir(m_tree).filePath(QStringLiteral("velmo_bundle_probe"));
        QFile::remove(probe);
        QVERIFY(QFile::copy(QStringLiteral(VELMO_BUNDLE_PROBE), probe));

        const QString song = m_dir.filePath(QStringLiteral("input/Tree Song.wav"));
        QVERIFY(QDir().mkpath(QFileInfo(song).path()));
        QVERIFY(velmo::test::writeToneWav(song, 6.0));
        const QString emptyBin = m_dir.filePath(QStringLiteral("empty-bin"));
        QVERIFY(QDir().mkpath(emptyBin));
        const QString out = m_dir.filePath(QStringLiteral("results"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TORCH_HOME"), m_dir.filePath(QStringLiteral("no-models-here")));
        env.insert(QStringLiteral("PATH"), emptyBin);
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(m_dir.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        const QString reportFile = m_dir.filePath(QStringLiteral("probe.json"));
        run.start(probe, {song, out, reportFile});
        QVERIFY(run.waitForFinished(16 * 60 * 1000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        const QJsonObject seen = QJsonDocument::fromJson(velmo::test::readFile(reportFile)).object();
        QVERIFY2(!seen.isEmpty(), output.constData());

        const QDir resources(QDir(m_tree).filePath(QStringLiteral("resources")));
        QVERIFY(seen[QStringLiteral("ended")].toBool());
        QVERIFY(seen[QStringLiteral("bundled")].toBool());
        QCOMPARE(QFileInfo(seen[QStringLiteral("resourceDir")].toString()).canonicalFilePath(),
                 resources.canonicalPath());
        QCOMPARE(QFileInfo(seen[QStringLiteral("TORCH_HOME")].toString()).canonicalFilePath(),
                 QFileInfo(resources.filePath(QStringLiteral("torch_cache"))).canonicalFilePath());
        QCOMPARE(QFileInfo(seen[QStringLiteral("ffmpeg")].toString()).canonicalFilePath(),
                 QFileInfo(resources.filePath(QStringLiteral("ffmpeg"))).canonicalFilePath());
        QVERIFY(seen[QStringLiteral("engineInProcess")].toBool());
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
        QVERIFY(!QFile::exists(QDir(m_tree).filePath(QStringLiteral("qz_velmo_error.log"))));
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
