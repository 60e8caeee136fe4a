// A batch of the packaged build with the engine start-up chooses from the settings
// file: the native engine by default, preparing its model on first use, the Python
// engine in this process when the native one cannot be prepared (with a record in
// the error log) or when the settings file asks for it. Reduced random weights.
#include "packagedapp.h"
#include "support/testsupport.h"
#include "window/appwidgets.h"
#include "window/demucsapp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace velmo;

class TestNativeBatch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString clip(const QString& name, double seconds)
    {
        const QString path = m_dir.filePath(name);
        return test::writeToneWav(path, seconds) ? path : QString();
    }

    // Runs one two-stem batch of a short clip in `name`'s folder, the settings file
    // holding `settings`, the native engine's caches in `cacheHome`.
    void runBatch(test::PackagedApp& packaged)
    {
        DemucsApp& app = packaged.app();
        app._on_drop({clip(QStringLiteral("Song.wav"), 4.0)});
        app._start();
        QVERIFY(packaged.waitForIdle(900000));
        QCOMPARE(packaged.marksOf(0).last(), QStringLiteral("ok"));
        QVERIFY(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!  completed in ")));
        const QString final = packaged.outDir() + QStringLiteral("/velmo/Song");
        for (const QString& name :
             {QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"), QStringLiteral("other.wav")})
            QVERIFY2(test::readFile(final + u'/' + name).startsWith("RIFF"), qPrintable(name));
    }

    static QStringList preparing(const QStringList& statuses)
    {
        QStringList found;
        std::copy_if(statuses.begin(), statuses.end(), std::back_inserter(found),
                     [](const QString& s) { return s.contains(QStringLiteral("Preparing model")); });
        return found;
    }

private Q_SLOTS:
    // No interpreter is started here: as in velmo, the in-process engine starts it on
    // the batch worker when it first runs (torch's first import needs that thread's
    // own state).
    void nativeEnginePreparesOnFirstUse()
    {
        const QString cacheHome = m_dir.filePath(QStringLiteral("cache-native"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("native")),
                                   test::PackagedApp::EngineChoice::AsStartUpChooses);
        runBatch(packaged);
        const QStringList seen = preparing(packaged.statuses());
        for (int k = 1; k <= 4; ++k)
            QVERIFY2(std::any_of(
                         seen.begin(), seen.end(),
                         [k](const QString& s) { return s.contains(QStringLiteral("Preparing model %1/4").arg(k)); }),
                     qPrintable(packaged.statuses().join(u'|')));
        QCOMPARE(QDir(cacheHome + QStringLiteral("/velmo/networks")).entryList({QStringLiteral("*.onnx")}).size(), 4);
        QVERIFY(!QFile::exists(packaged.errorLog()));

        // A second batch uses what the first prepared.
        packaged.app()._clear_files();
        runBatch(packaged);
        QCOMPARE(preparing(packaged.statuses()).size(), seen.size());
    }

    void preparationFailureFallsBackWithARecord()
    {
        // A cache folder that cannot be made: the preparation fails before any export.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        QVERIFY(test::writeFile(blocker, "x"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker));
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("fallback")),
                                   test::PackagedApp::EngineChoice::AsStartUpChooses);
        runBatch(packaged);
        const QString log = QString::fromLocal8Bit(test::readFile(packaged.errorLog()));
        QCOMPARE(log.count(QStringLiteral("The native engine cannot run")), 1);
        QVERIFY2(log.contains(QStringLiteral("Song.wav")) && log.contains(blocker), qPrintable(log));
    }

    void settingsKeyChoosesPython()
    {
        const QString cacheHome = m_dir.filePath(QStringLiteral("cache-python"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        const QString dir = m_dir.filePath(QStringLiteral("python"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/app")));
        QVERIFY(test::writeFile(dir + QStringLiteral("/app/qz_velmo.ini"), "[settings]\nengine = Python\n"));
        test::PackagedApp packaged(dir, test::PackagedApp::EngineChoice::AsStartUpChooses);
        runBatch(packaged);
        QVERIFY(preparing(packaged.statuses()).isEmpty());
        QVERIFY(!QFileInfo::exists(cacheHome + QStringLiteral("/velmo")));
        QVERIFY(!QFile::exists(packaged.errorLog()));
    }
};

QTEST_MAIN(TestNativeBatch)
#include "tst_nativebatch.moc"
