// Which engine start-up chooses from the settings file's "engine" and "precision"
// keys, and that Save Settings keeps both.
#include "app/startup.h"
#include "core/run/fallbackengine.h"
#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "native/nativeengine.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

// Both tests write a settings file into a temporary folder of their own and read it back through
// readStartSettings(), so they share no state and can run in any order.
class TestEngineChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Native without bf16 is the default that the rows pin down: it holds when a key is absent,
    // unknown or outside [settings].
    void settingsChooseTheEngine_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no settings file
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("bf16");
        QTest::newRow("no settings file") << QByteArray() << true << false;
        QTest::newRow("no keys") << QByteArray("[settings]\nquality = Fast\n") << true << false;
        QTest::newRow("python") << QByteArray("[settings]\nengine = python\n") << false << false;
        QTest::newRow("python, any case and spacing")
            << QByteArray("[settings]\nengine =  PyThon  \n") << false << false;
        QTest::newRow("native") << QByteArray("[settings]\nengine = native\nprecision = f32\n") << true << false;
        QTest::newRow("unknown engine") << QByteArray("[settings]\nengine = gpu\n") << true << false;
        // No engine key here: the two keys are read independently, and the value's case does not
        // matter.
        QTest::newRow("bf16") << QByteArray("[settings]\nprecision = BF16\n") << true << true;
        QTest::newRow("key in another section")
            << QByteArray("[other]\nengine = python\nprecision = bf16\n") << true << false;
    }
    void settingsChooseTheEngine()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, native);
        QFETCH(bool, bf16);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The empty row writes nothing at all, so it covers a path with no file rather than an
        // empty file.
        if (!settings.isEmpty())
            QVERIFY(test::writeFile(dir.filePath(SETTINGS_FILE_NAME), settings));
        RunConfig config = RunConfig::development(dir.path());
        // The python rows pass only if settingsPath() leads to the file written above.
        config.appDir = dir.path();
        // Read as start-up reads it, once.
        const StartSettings read = readStartSettings(config.settingsPath());

        QCOMPARE(configuredEngine(read) == EngineKind::Native, native);
        QCOMPARE(configuredBf16(read), bf16);
        // A development run's engines: the native engine (with the Python engine behind
        // it), or the Python engine as a child.
        const std::unique_ptr<Engine> engine = chooseEngine(config, read)();
        // For the python rows the cast gives null, and && then stops before primary() is called,
        // so the result is false, as the row expects. A fallback engine with some other primary
        // would also count as not native.
        const auto* wrapped = dynamic_cast<FallbackEngine*>(engine.get());
        QCOMPARE(wrapped && dynamic_cast<const NativeEngine*>(&wrapped->primary()), native);
    }

    void saveSettingsKeepsTheKeys()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(SETTINGS_FILE_NAME);
        QVERIFY(test::writeFile(path, "[settings]\nengine = python\nprecision = bf16\ncheck_updates = no\n"));
        QVERIFY(saveSelections(path, {QStringLiteral("vocals")}, QStringLiteral("Fast"), QString()));
        // Only the start is compared, so the save may add its own keys after these lines, but must
        // leave their order and spacing as they were.
        QVERIFY(test::readFile(path).startsWith("[settings]\nengine = python\nprecision = bf16\ncheck_updates = no\n"));
        const StartSettings settings = readStartSettings(path);
        QVERIFY(settings.engine == EngineKind::Python);
        QVERIFY(settings.bf16);
        QVERIFY(!settings.checkUpdates);
        // QVERIFY leaves the test on failure, so the dereference on the next line is reached only
        // when both levels hold a value.
        QVERIFY(settings.selections && settings.selections->stems);
        QCOMPARE(*settings.selections->stems, QStringLiteral("vocals"));
    }
};

QTEST_GUILESS_MAIN(TestEngineChoice)
#include "tst_enginechoice.moc"
