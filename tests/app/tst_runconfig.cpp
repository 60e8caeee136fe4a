/*
 * Checks how a run works out its surroundings: which configuration a folder stands for, which
 * ffmpeg and ffprobe it would use, and which leftover engine folders it removes. The tests build
 * small trees in temporary folders, change one thing at a time and ask again, so an answer
 * remembered from an earlier call would show up as a failure. Where the environment matters, a
 * test saves the variable, replaces it for the whole process and then sets it back, because later
 * tests look up programs through the same environment.
 */
#include "core/startup/ffmpeglocator.h"
#include "core/startup/runconfig.h"
#include "core/startup/staledirs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestRunConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packagedBuildIsRecognisedByItsMarker()
    {
        QTemporaryDir dir;
        const RunConfig dev = RunConfig::detect(dir.path());
        QCOMPARE(dev.bundled, false);
        // A development run keeps its settings and error log beside the executable
        // and finds the logo in the sources.
        QCOMPARE(dev.appDir, QDir(dir.path()).absolutePath());
        QVERIFY(QFileInfo::exists(dev.resourceDir + QStringLiteral("/qz_logo.png")));

        // The marker is an empty file: its presence decides, not its content.
        test::writeFile(dir.filePath(QStringLiteral("velmo.bundle")), {});
        const RunConfig packaged = RunConfig::detect(dir.path());
        QVERIFY(packaged.bundled);
        QCOMPARE(packaged.appDir, QDir(dir.path()).absolutePath());
        QCOMPARE(packaged.resourceDir, QDir(dir.path()).absoluteFilePath(QStringLiteral("resources")));
        QCOMPARE(packaged.errorLogDir(), packaged.appDir);
    }

    // The Debian package's tree belongs to the package manager: each user's
    // settings file and error log live in the user's own XDG folders.
    void systemPackageKeepsUserFilesInTheUsersFolders()
    {
        QTemporaryDir tree, home;
        const QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        test::writeFile(tree.filePath(QStringLiteral("velmo.bundle")), {});
        test::writeFile(tree.filePath(QStringLiteral("velmo.system")), {});
        // Must run while the two variables point into home. The checks below come after they are
        // set back, so they also show that detect() settles the folders itself: errorLogDir()
        // still answers with the data folder under home.
        const RunConfig installed = RunConfig::detect(tree.path());
        // A variable that was unset comes back empty, which the XDG rules treat the same as unset.
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_DATA_HOME", data);

        QVERIFY(installed.bundled);
        QCOMPARE(installed.appDir, home.filePath(QStringLiteral("config/velmo")));
        QCOMPARE(installed.errorLogDir(), home.filePath(QStringLiteral("data/velmo")));
        QCOMPARE(installed.resourceDir, QDir(tree.path()).absoluteFilePath(QStringLiteral("resources")));

        // Without the first marker the second means nothing.
        QVERIFY(QFile::remove(tree.filePath(QStringLiteral("velmo.bundle"))));
        // velmo.system is still in the tree here, yet the folder counts as a development run and
        // its own path is the application directory again.
        QCOMPARE(RunConfig::detect(tree.path()).bundled, false);
        QCOMPARE(RunConfig::detect(tree.path()).appDir, QDir(tree.path()).absolutePath());
    }

    void ffmpegIsLookedUpAfresh()
    {
        QTemporaryDir dir;
        // Both configurations name the same folders, so any difference in the answers comes from
        // the bundled flag alone.
        const RunConfig dev{false, dir.path(), dir.path()};
        const RunConfig packaged{true, dir.path(), dir.path()};
        const QString shipped = dir.filePath(QStringLiteral("ffmpeg"));
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY2(!onPath.isEmpty(), "ffmpeg is installed by scripts/setup");

        // Nothing is shipped in the folder yet, so even a packaged build falls back to the search
        // path.
        QCOMPARE(_find_ffmpeg(packaged), onPath);
        test::writeFile(shipped, {});
        // A development run never looks in the resource directory.
        QCOMPARE(_find_ffmpeg(dev), onPath);
        // Being there is enough for ffmpeg: the file is empty and was never made executable,
        // unlike the ffprobe case below.
        QCOMPARE(_find_ffmpeg(packaged), shipped);

        const QByteArray path = qgetenv("PATH");
        // The folder named here does not exist, so the search finds nothing. The development
        // configuration is the one asked, since the packaged one would still find the shipped
        // file.
        qputenv("PATH", dir.filePath(QStringLiteral("empty")).toLocal8Bit());
        // The last resort is the bare program name, not an empty string.
        QCOMPARE(_find_ffmpeg(dev), QStringLiteral("ffmpeg"));
        qputenv("PATH", path);
    }

    // The packaged build's own ffprobe goes with its own ffmpeg; any other ffmpeg
    // gets the ffprobe of the search path.
    void ffprobeGoesWithItsFfmpeg()
    {
        QTemporaryDir dir;
        // This ffmpeg is never created: only the folder in its path matters to the lookup.
        const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
        const QString ffprobe = dir.filePath(QStringLiteral("ffprobe"));
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        QVERIFY2(!onPath.isEmpty(), "ffprobe is installed by scripts/setup");

        QCOMPARE(ffprobeBeside(ffmpeg), onPath);
        QVERIFY(test::writeFile(ffprobe, {}));
        // A file that cannot run is not a program.
        QCOMPARE(ffprobeBeside(ffmpeg), onPath);
        QVERIFY(QFile::setPermissions(ffprobe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(ffprobeBeside(ffmpeg), ffprobe);
        // A bare name has no folder to look beside, so the executable ffprobe made above is not
        // picked up.
        QCOMPARE(ffprobeBeside(QStringLiteral("ffmpeg")), onPath);

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.filePath(QStringLiteral("empty")).toLocal8Bit());
        QCOMPARE(ffprobeBeside(QStringLiteral("ffmpeg")), QStringLiteral("ffprobe"));
        qputenv("PATH", path);
    }

    void staleEngineFoldersAreSwept()
    {
        QTemporaryDir cwd, appDir;
        auto engineDir = [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("htdemucs_ft")); };
        // Gives the folder a known state whatever the previous step left: empty for an empty
        // content, otherwise holding one hidden file or one subfolder. The file is hidden because
        // Qt's default directory listing leaves such files out, and a sweep relying on it would
        // take the folder for empty.
        auto reset = [&](const QTemporaryDir& d, const QString& content) {
            QDir(engineDir(d)).removeRecursively();
            QDir().mkpath(engineDir(d));
            if (content == QStringLiteral("file"))
                test::writeFile(engineDir(d) + QStringLiteral("/.hidden"), "x");
            if (content == QStringLiteral("folder"))
                QDir().mkpath(engineDir(d) + QStringLiteral("/song"));
        };

        reset(cwd, {});
        reset(appDir, {});
        cleanupStaleDemucsDirs({false, appDir.path(), appDir.path()}, cwd.path());
        QVERIFY(!QFileInfo::exists(engineDir(cwd)));
        QVERIFY2(QFileInfo::exists(engineDir(appDir)), "a development run does not sweep the application directory");

        // The working directory's folder went in the first sweep, so this call shows what the
        // packaged flag adds: the application directory is swept too.
        cleanupStaleDemucsDirs({true, appDir.path(), appDir.path()}, cwd.path());
        QVERIFY(!QFileInfo::exists(engineDir(appDir)));

        // A folder with anything in it may hold somebody's results, so it has to survive the
        // sweep.
        for (const QString& content : {QStringLiteral("file"), QStringLiteral("folder")}) {
            reset(cwd, content);
            cleanupStaleDemucsDirs({true, appDir.path(), appDir.path()}, cwd.path());
            QVERIFY2(QFileInfo::exists(engineDir(cwd)), qPrintable(content));
        }
        // A regular file of that name, or a missing working directory, is left alone silently.
        QDir(engineDir(cwd)).removeRecursively();
        test::writeFile(engineDir(cwd), "x");
        cleanupStaleDemucsDirs({false, appDir.path(), appDir.path()}, cwd.path());
        QVERIFY(QFileInfo(engineDir(cwd)).isFile());
        // No check follows: returning normally from a working directory that does not exist is the
        // expected result.
        cleanupStaleDemucsDirs({false, appDir.path(), appDir.path()}, cwd.filePath(QStringLiteral("gone")));
    }
};

QTEST_GUILESS_MAIN(TestRunConfig)
#include "tst_runconfig.moc"
