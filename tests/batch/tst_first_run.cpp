// A first run fetches the model before it separates. The stand-in engine replays
// what the real engine prints then: for htdemucs_ft (first-run.engine) four
// checkpoint downloads with their byte-count bars, the bag line, then eight
// separation passes; for htdemucs (first-run-htdemucs.engine) one download and two
// passes. The window shows the fetch with its own progress on the status line,
// counted in the model's checkpoints, and the file's percentage and the time
// remaining only from separation on.
#include "core/run/childengine.h"
#include "core/run/progressmath.h"
#include "support/batchwatcher.h"
#include "support/offlineapp.h"
#include "window/demucsapp.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace velmo;

namespace {

QStringList withoutRepeats(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items)
        if (out.isEmpty() || out.last() != item)
            out << item;
    return out;
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetchHasItsOwnProgressAndSeparationStartsFromZero_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("checkpoints");
        QTest::newRow("htdemucs_ft") << QStringLiteral("htdemucs_ft") << QStringLiteral("first-run.engine") << 4;
        QTest::newRow("htdemucs") << QStringLiteral("htdemucs") << QStringLiteral("first-run-htdemucs.engine") << 1;
    }
    void fetchHasItsOwnProgressAndSeparationStartsFromZero()
    {
        QFETCH(QString, model);
        QFETCH(QString, script);
        QFETCH(int, checkpoints);
        QTemporaryDir dir;
        QWidget root;
        AppSeams seams = test::offlineSeams(dir.path());
        seams.engineFactory = childEngineFactory(
            {QStringLiteral(VELMO_STANDIN_ENGINE), QStringLiteral(VELMO_TESTS_DIR "/batch/") + script});
        DemucsApp app(&root, seams);
        app._select_model(model);
        app._select_quality(QStringLiteral("Normal (1x)")); // two shifts: two passes a checkpoint
        app.output_var() = dir.filePath(QStringLiteral("out"));
        app._on_drop({dir.filePath(QStringLiteral("song.wav"))});

        test::BatchWatcher watch(app);
        app._start();
        QTRY_VERIFY_WITH_TIMEOUT(!app.run_state().running && app.widgets().btn_start->isEnabled(), 60000);
        watch.noteStatus();
        QCOMPARE(watch.statuses.last().left(20), QStringLiteral("Done!  completed in "));

        // Each checkpoint's fetch in turn, with the percentages its bar showed.
        QStringList fetch;
        for (const QString& status : std::as_const(watch.statuses))
            if (status.startsWith(QStringLiteral("Downloading model ")))
                fetch << status;
        QStringList expectedFetch;
        for (int k = 1; k <= checkpoints; ++k)
            for (const char* pct : {"0", "8", "37", "74", "100"})
                expectedFetch
                    << QStringLiteral("Downloading model %1/%2  %3%").arg(k).arg(checkpoints).arg(QLatin1String(pct));
        QCOMPARE(fetch, expectedFetch);

        // The row counts separation alone, from 0: the marks are exactly those of the
        // passes' bars, two a checkpoint.
        const int passes = 2 * checkpoints;
        QStringList expectedMarks{QStringLiteral("0%")};
        for (int pass = 0; pass < passes; ++pass)
            for (const int pct : {0, 50, 100})
                expectedMarks << progressFigures(1, 1, pass, passes, pct, 1.0).rowText;
        expectedMarks << QStringLiteral("99%") << QStringLiteral("100%") << QStringLiteral("ok");
        QCOMPARE(withoutRepeats(watch.marksOf(0)), withoutRepeats(expectedMarks));

        // After the fetch the line is the file's again. The fetch took well over a
        // second; counted as separation time, the first estimate would be 20 s or more.
        const qsizetype lastFetch = watch.statuses.indexOf(expectedFetch.last());
        QVERIFY(lastFetch >= 0 && lastFetch + 1 < watch.statuses.size());
        QVERIFY2(watch.statuses.at(lastFetch + 1).startsWith(QStringLiteral("[1/1]  ")),
                 qPrintable(watch.statuses.at(lastFetch + 1)));
        const QRegularExpression eta(QStringLiteral("  -  (\\d+)s remaining$"));
        const auto firstEstimate = std::find_if(watch.statuses.cbegin() + lastFetch, watch.statuses.cend(),
                                                [&](const QString& s) { return eta.match(s).hasMatch(); });
        QVERIFY(firstEstimate != watch.statuses.cend());
        QVERIFY2(eta.match(*firstEstimate).captured(1).toInt() < 10, qPrintable(*firstEstimate));
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
