#include "core/run/modeldownload.h"

#include <QTest>

using namespace velmo;

class TestModelDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Lines as the engine prints them; each row ends where the engine died.
    void fetchStateAndReason_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("fetching");
        QTest::addColumn<QString>("reason");

        const QString start =
            QStringLiteral("Downloading: \"https://example.org/demucs/a.th\" to /c/hub/checkpoints/a.th");
        QTest::newRow("hash check")
            << QStringList{start, QStringLiteral("100%|##| 80.2M/80.2M"),
                           QStringLiteral("Traceback (most recent call last):"),
                           QStringLiteral("RuntimeError: invalid hash value (expected \"ba3fe64a\", got \"00ff\")")}
            << true << QStringLiteral("invalid hash value (expected \"ba3fe64a\", got \"00ff\")");
        QTest::newRow("refused")
            << QStringList{start,
                           QStringLiteral("urllib.error.URLError: <urlopen error [Errno 111] Connection refused>")}
            << true << QStringLiteral("<urlopen error [Errno 111] Connection refused>");
        QTest::newRow("cut off")
            << QStringList{start, QStringLiteral(" 37%|#  | 29.7M/80.2M"),
                           QStringLiteral("http.client.IncompleteRead: IncompleteRead(31 bytes read, 9 more expected)")}
            << true << QStringLiteral("IncompleteRead(31 bytes read, 9 more expected)");
        QTest::newRow("died silently") << QStringList{start, QStringLiteral("  8%|   | 6.77M/80.2M")} << true
                                       << QStringLiteral("the engine gave no reason");
        QTest::newRow("fetched, then separating")
            << QStringList{start, QStringLiteral("100%|##| 80.2M/80.2M"),
                           QStringLiteral(
                               "Selected model is a bag of 4 models. You will see that many progress bars per track.")}
            << false << QString();
        QTest::newRow("nothing to fetch")
            << QStringList{QStringLiteral("Selected model is a bag of 4 models.")} << false << QString();
    }

    void fetchStateAndReason()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, fetching);
        QFETCH(QString, reason);
        ModelDownloadWatch watch;
        std::optional<ModelDownloadWatch::Report> report;
        for (const QString& line : lines)
            watch.feed(line, report);
        QCOMPARE(watch.fetching(), fetching);
        if (fetching)
            QCOMPARE(watch.failureReason(), reason);
    }

    void failureMessage_data()
    {
        QTest::addColumn<int>("lastPct");
        QTest::addColumn<QString>("message");
        const QString hash = QStringLiteral("invalid hash value (expected \"ba3fe64a\", got \"00\")");
        QTest::newRow("never connected") << 0 << QStringLiteral("could not fetch the model: ") + hash;
        QTest::newRow("broke off") << 37
                                   << QStringLiteral("could not fetch the model: the transfer broke off at 37% (") +
                                          hash + u')';
        QTest::newRow("came whole") << 100 << QStringLiteral("could not fetch the model: ") + hash;
    }

    void failureMessage()
    {
        QFETCH(int, lastPct);
        QFETCH(QString, message);
        QCOMPARE(
            modelFetchFailureMessage(QStringLiteral("invalid hash value (expected \"ba3fe64a\", got \"00\")"), lastPct),
            message);
    }

    // Download bars are the fetch's: claimed, reported once per change, numbered by checkpoint.
    void downloadBarsAreClaimed()
    {
        ModelDownloadWatch watch;
        std::optional<ModelDownloadWatch::Report> report;
        QVERIFY(!watch.feed(u"  5%|#  | 1.0/2.0 [00:00<00:01, 1.0seconds/s]", report));
        QVERIFY(!report);
        QVERIFY(watch.feed(u"Downloading: \"https://example.org/a.th\" to /c/a.th", report));
        QCOMPARE(report->model_idx, 1);
        QCOMPARE(report->pct, 0);
        QVERIFY(watch.feed(u" 37%|#  | 29.7M/80.2M", report));
        QCOMPARE(report->pct, 37);
        QVERIFY(watch.feed(u" 37%|#  | 29.8M/80.2M", report));
        QVERIFY(!report);
        QVERIFY(watch.feed(u"Downloading: \"https://example.org/b.th\" to /c/b.th", report));
        QCOMPARE(report->model_idx, 2);
        QVERIFY(!watch.feed(u"Selected model is a bag of 4 models.", report));
        QVERIFY(!watch.feed(u" 50%|#  | 1.0/2.0 [00:00<00:01, 1.0seconds/s]", report));
        QVERIFY(!report);
    }
};

QTEST_MAIN(TestModelDownload)
#include "tst_modeldownload.moc"
