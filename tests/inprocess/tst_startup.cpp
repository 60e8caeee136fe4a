// Start-up's preparation of the engine environment in both run configurations.
#include "core/startup/engineenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void torchHome_data()
    {
        QTest::addColumn<bool>("bundled");
        QTest::addColumn<bool>("cacheExists");
        QTest::addColumn<bool>("preset"); // TORCH_HOME had a value before
        QTest::addColumn<bool>("pointsAtCache");

        QTest::newRow("packaged, cache, value before") << true << true << true << true;
        QTest::newRow("packaged, cache, no value before") << true << true << false << true;
        QTest::newRow("packaged, no cache: value stays") << true << false << true << false;
        QTest::newRow("packaged, no cache, no value") << true << false << false << false;
        QTest::newRow("development run: never") << false << true << true << false;
    }
    void torchHome()
    {
        QFETCH(bool, bundled);
        QFETCH(bool, cacheExists);
        QFETCH(bool, preset);
        QFETCH(bool, pointsAtCache);

        const QString resources =
            m_dir.filePath(QStringLiteral("case %1/resources").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(resources));
        const QString cache = resources + QStringLiteral("/torch_cache");
        if (cacheExists)
            QVERIFY(QDir().mkpath(cache));
        const QByteArray before = "/somewhere/else";
        if (preset)
            qputenv("TORCH_HOME", before);
        else
            qunsetenv("TORCH_HOME");

        prepareEngineEnvironment({bundled, m_dir.path(), resources});

        if (pointsAtCache)
            QCOMPARE(qgetenv("TORCH_HOME"), QFile::encodeName(QDir(cache).absolutePath()));
        else if (preset)
            QCOMPARE(qgetenv("TORCH_HOME"), before);
        else
            QVERIFY(!qEnvironmentVariableIsSet("TORCH_HOME"));
    }

    // A file named torch_cache is not a model cache.
    void fileNamedLikeTheCache()
    {
        const QString resources = m_dir.filePath(QStringLiteral("file/resources"));
        QVERIFY(QDir().mkpath(resources));
        QFile file(resources + QStringLiteral("/torch_cache"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("TORCH_HOME", "/kept");
        prepareEngineEnvironment({true, m_dir.path(), resources});
        QCOMPARE(qgetenv("TORCH_HOME"), QByteArray("/kept"));
    }

    void testWeightsAreAnnouncedByTheEnvironment_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("announced");
        QTest::newRow("unset") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray() << false;
        QTest::newRow("1") << true << QByteArray("1") << true;
        QTest::newRow("any text") << true << QByteArray("yes") << true;
    }
    void testWeightsAreAnnouncedByTheEnvironment()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, announced);
        if (set)
            qputenv("VELMO_TEST_WEIGHTS", value);
        else
            qunsetenv("VELMO_TEST_WEIGHTS");
        QCOMPARE(engineOnTestWeights(), announced);
        qunsetenv("VELMO_TEST_WEIGHTS");
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
