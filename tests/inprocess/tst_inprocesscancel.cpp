// Cancel while the in-process engine loads its models, computes a chunk, or sits
// between two chunks, on full-size random-weight checkpoints (whose loading and
// chunks take seconds), all in one process as a user would press it batch after
// batch; then a batch in that same process separates as it should. A probe in
// the engine (its model loader and its models' forward pass) tells the test
// where the engine is, and can hold it just after a chunk.
#include "embeddedtest.h"
#include "packagedapp.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmo;

namespace {

const char* const probeSource = R"(
import time
import demucs.htdemucs
import demucs.repo

probe = {}

def reset_probe(hold_between=False):
    probe.update(phase=None, loads=0, started=0, done=0, hold_between=hold_between)

engine_load_model = demucs.repo.load_model
def probed_load_model(*args, **kwargs):
    probe["phase"] = "loading"
    model = engine_load_model(*args, **kwargs)
    probe["loads"] += 1
    return model

engine_forward = demucs.htdemucs.HTDemucs.forward
def probed_forward(self, mix):
    probe["phase"] = "chunk"
    probe["started"] += 1
    out = engine_forward(self, mix)
    probe["done"] += 1
    probe["phase"] = "between"
    while probe["hold_between"]:
        time.sleep(0.005)
    return out

demucs.repo.load_model = probed_load_model
demucs.htdemucs.HTDemucs.forward = probed_forward
reset_probe()
)";

} // namespace

class TestInProcessCancel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::PackagedApp> m_packaged;
    QList<double> m_residentAfterCancel; // MiB, after each cancelled batch

    // Starts a batch of the one song and presses Cancel once the engine is in `phase`.
    void cancelIn(const char* phase, bool holdBetween = false)
    {
        test::runPython(std::string("reset_probe(hold_between=") + (holdBetween ? "True" : "False") + ")");
        DemucsApp& app = m_packaged->app();
        app._start();
        QTRY_VERIFY_WITH_TIMEOUT(test::evalPython("probe['phase']") == phase, 600000);
        QTest::mouseClick(app.widgets().btn_cancel, Qt::LeftButton);
        QVERIFY(m_packaged->waitForIdle(120000));
        test::runPython("probe['hold_between'] = False");
        m_residentAfterCancel << test::processStatusMiB("VmRSS:");
    }

    void checkCancelled()
    {
        DemucsApp& app = m_packaged->app();
        QCOMPARE(m_packaged->rowText(0), QStringLiteral("-"));
        QVERIFY2(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled  ")),
                 qPrintable(app.widgets().progress_frame_label->text()));
        QVERIFY(test::engineCounterTypeIsOwn());
        QVERIFY(!QFile::exists(m_packaged->errorLog()));
        QVERIFY(!QFileInfo::exists(m_packaged->outDir() + QStringLiteral("/velmo/song")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::startPython();
        test::runPython(probeSource);
        m_packaged = std::make_unique<test::PackagedApp>(m_dir.path());
        const QString song = m_dir.filePath(QStringLiteral("song.wav"));
        QVERIFY(test::writeToneWav(song, 2.0));
        m_packaged->app()._on_drop({song});
    }

    // Where the engine is when Cancel is pressed, and what shows that it stopped
    // there rather than at its next progress advance (the first comes after the
    // first chunk).
    void cancel_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("holdBetween");
        QTest::addColumn<QString>("stoppedThere");

        QTest::newRow("loading the models")
            << QStringLiteral("loading") << false << QStringLiteral("probe['loads'] < 4 and probe['started'] == 0");
        QTest::newRow("inside a chunk") << QStringLiteral("chunk") << false
                                        << QStringLiteral("probe['started'] == 1 and probe['done'] == 0");
        QTest::newRow("between chunks") << QStringLiteral("between") << true
                                        << QStringLiteral("probe['done'] == 1 and probe['started'] == 1");
    }
    void cancel()
    {
        QFETCH(QString, phase);
        QFETCH(bool, holdBetween);
        QFETCH(QString, stoppedThere);

        cancelIn(qPrintable(phase), holdBetween);
        checkCancelled();
        QVERIFY2(test::evalPython(stoppedThere.toStdString()) == "True",
                 qPrintable(QString::fromStdString(test::evalPython("probe"))));
    }

    // A cancelled file leaves no model or tensor behind: memory after the last
    // cancelled batch is where it was after the first (one leaked bag of models
    // would be about 700 MiB, one chunk's tensors some hundreds).
    void memoryStaysFlat()
    {
        cancelIn("chunk");
        checkCancelled();
        QStringList figures;
        for (double mib : m_residentAfterCancel)
            figures << QString::number(mib, 'f', 0);
        qInfo("resident MiB after each cancelled batch: %s", qPrintable(figures.join(u' ')));
        QVERIFY(m_residentAfterCancel.size() >= 4);
        QVERIFY2(m_residentAfterCancel.last() - m_residentAfterCancel.first() < 150.0, qPrintable(figures.join(u' ')));
    }

    // After all those interruptions the same interpreter separates a file from
    // start to end. (With the reduced checkpoints: eight full-size chunks would
    // add minutes and show nothing more.)
    void nextBatchSeparates()
    {
        test::runPython("import os\nos.environ['TORCH_HOME'] = '" VELMO_TEST_TORCH_HOME "'\nreset_probe()\n");
        DemucsApp& app = m_packaged->app();
        app._start();
        QVERIFY(m_packaged->waitForIdle(1200000));
        QCOMPARE(m_packaged->rowText(0), QStringLiteral("ok"));
        QVERIFY2(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!  completed in ")),
                 qPrintable(app.widgets().progress_frame_label->text()));
        // One bag of four models, two shifts: eight chunks.
        QCOMPARE(test::evalPython("(probe['loads'], probe['done'])"), std::string("(4, 8)"));
        for (const QString& stem : {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("other")})
            QVERIFY(QFileInfo(m_packaged->outDir() + QStringLiteral("/velmo/song/") + stem + QStringLiteral(".wav"))
                        .size() > 44);
        QVERIFY(!QFile::exists(m_packaged->errorLog()));
    }

    void cleanupTestCase() { m_packaged.reset(); }
};

QTEST_MAIN(TestInProcessCancel)
#include "tst_inprocesscancel.moc"
