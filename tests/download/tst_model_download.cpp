// A first run without the weights, with the real engine in both modes. This runs
// inside sandboxed.sh: the weights' host resolves to 127.0.0.1, where nginx serves
// our random-weight checkpoints under the engine's own file names over HTTPS with
// a test CA, and nothing outside the machine can be reached. Checkpoints whose
// hash matches the engine's list cannot be made here, so a fetch that completes
// always ends in the engine's hash check: that is the corrupt download.
#include "core/model/knownmodels.h"
#include "core/run/childengine.h"
#include "support/batchwatcher.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "update/httpsserver.h"
#include "window/demucsapp.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace velmo;

namespace {

enum class Fault { Corrupt, CutOff, Refused, NoRoute };

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestModelDownload : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::HttpsServer> m_server;

    QString cacheDir() const { return m_dir.filePath(QStringLiteral("torch")); }
    QString checkpointsDir() const { return cacheDir() + QStringLiteral("/hub/checkpoints"); }
    QString servedDir() const { return m_dir.filePath(QStringLiteral("served")); }

    // Serves the checkpoints of `torchHome` under their own names; past the first
    // megabyte slowly, so that a transfer of full-size weights can be cut off.
    QString startServer()
    {
        QDir(servedDir()).removeRecursively();
        QDir().mkpath(servedDir());
        test::HttpsServer::Options options;
        options.hostName = qEnvironmentVariable("VELMO_WEIGHTS_HOST");
        options.httpsPort = 443;
        options.extraDirectives = QStringLiteral("location ~ /([^/]+\\.th)$ { alias %1/$1; limit_rate_after 1m; "
                                                 "limit_rate 2m; }")
                                      .arg(servedDir());
        m_server = std::make_unique<test::HttpsServer>(options);
        return m_server->start();
    }

    bool serveCheckpointsOf(const QString& torchHome)
    {
        const QDir from(torchHome + QStringLiteral("/hub/checkpoints"));
        const QStringList names = from.entryList({QStringLiteral("*.th")}, QDir::Files);
        for (const QString& name : names) {
            if (!QFile::link(from.filePath(name), QDir(servedDir()).filePath(name)))
                return false;
        }
        int checkpoints = 0;
        for (const ModelDescription& model : knownModels())
            checkpoints += model.checkpointCount();
        return names.size() == checkpoints;
    }

    bool writeHosts(bool withWeightsHost) const
    {
        QByteArray text = "127.0.0.1 localhost";
        if (withWeightsHost)
            text += ' ' + qgetenv("VELMO_WEIGHTS_HOST");
        return test::writeFile(qEnvironmentVariable("VELMO_SANDBOX_HOSTS"), text + '\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("VELMO_WEIGHTS_HOST") &&
                     !qEnvironmentVariableIsEmpty("VELMO_SANDBOX_HOSTS"),
                 "run me through tests/download/sandboxed.sh");
        // A first run: the user's model cache holds nothing yet. The in-process
        // engine's interpreter reads the environment once, when it starts.
        QVERIFY(QDir().mkpath(cacheDir()));
        qputenv("TORCH_HOME", QFile::encodeName(cacheDir()));
    }

    void init()
    {
        QDir(cacheDir()).removeRecursively();
        QVERIFY(QDir().mkpath(cacheDir()));
        QVERIFY(writeHosts(true));
        const QString error = startServer();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The engine's HTTPS client trusts the test CA; nothing else changes.
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_server->caCertificateFile()));
    }

    void cleanup() { m_server.reset(); }

    void failedFetchIsReportedAndTriedAgain_data()
    {
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("reason");
        const QString hash = QStringLiteral(R"(^invalid hash value \(expected "[0-9a-f]{8}", got "[0-9a-f]{64}"\)$)");
        // The engine reads a broken-off transfer as a whole one and finds its hash wrong.
        const QString cut = QStringLiteral(R"(^the transfer broke off at [1-9]\d?% \(invalid hash value .*\)$)");
        const QString refused = QStringLiteral("Connection refused");
        const QString noRoute = QStringLiteral("Name or service not known|Temporary failure in name resolution|"
                                               "No address associated|Network is unreachable");
        for (const bool inProcess : {false, true}) {
            const char* mode = inProcess ? "in-process" : "child";
            QTest::addRow("%s, corrupt download", mode) << inProcess << Fault::Corrupt << hash;
            QTest::addRow("%s, cut off half-way", mode) << inProcess << Fault::CutOff << cut;
            QTest::addRow("%s, connection refused", mode) << inProcess << Fault::Refused << refused;
            QTest::addRow("%s, no route", mode) << inProcess << Fault::NoRoute << noRoute;
        }
    }

    void failedFetchIsReportedAndTriedAgain()
    {
        QFETCH(bool, inProcess);
        QFETCH(Fault, fault);
        QFETCH(QString, reason);

        // The corrupt download comes whole, so the engine's hash check sees it; the
        // full-size weights are slow enough past their first megabyte to be cut off.
        QVERIFY(serveCheckpointsOf(
            QString::fromUtf8(fault == Fault::CutOff ? VELMO_FULL_TORCH_HOME : VELMO_TEST_TORCH_HOME)));
        if (fault == Fault::Refused)
            m_server->kill();
        if (fault == Fault::NoRoute)
            QVERIFY(writeHosts(false));

        QTemporaryDir work;
        QWidget root;
        AppSeams seams = test::offlineSeams(work.path(), inProcess);
        seams.engineFactory = childEngineFactory(test::engineLauncher());
        DemucsApp app(&root, seams);
        app.output_var() = work.filePath(QStringLiteral("out"));
        const QStringList songs = {work.filePath(QStringLiteral("a.wav")), work.filePath(QStringLiteral("b.wav"))};
        for (const QString& song : songs)
            QVERIFY(test::writeToneWav(song, 1.0));
        app._on_drop(songs);

        test::BatchWatcher watch(app);
        app._start();
        if (fault == Fault::CutOff) {
            const QRegularExpression started(QStringLiteral("^Downloading model 1/4  [1-9]"));
            QTRY_VERIFY_WITH_TIMEOUT(started.match(app.widgets().progress_frame_label->text()).hasMatch(), 120000);
            m_server->kill();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!app.run_state().running && app.widgets().btn_start->isEnabled(), 300000);
        watch.noteStatus();

        // Both files tried to fetch the model and failed on it; neither row ever
        // showed a separation percentage.
        for (int row = 0; row < 2; ++row)
            QCOMPARE(watch.marksOf(row), (QStringList{QStringLiteral("0%"), QStringLiteral("x")}));
        const qsizetype second = watch.statuses.indexOf(QRegularExpression(QStringLiteral("\\[2/2\\]  0%")));
        QVERIFY2(second > 0, qPrintable(watch.statuses.join(u'\n')));
        for (const QStringList& part : {watch.statuses.mid(0, second), watch.statuses.mid(second)}) {
            QVERIFY2(part.indexOf(QRegularExpression(QStringLiteral("^Downloading model 1/4  \\d+%$"))) >= 0,
                     qPrintable(watch.statuses.join(u'\n')));
        }

        // What the user reads, on the status line and in the error log; the line
        // shows the batch's progress again, not the fetch's.
        const QString prefix = QStringLiteral("Error: could not fetch the model: ");
        // The first file's message: after a cut-off the server is gone for the second.
        const qsizetype at = watch.statuses.indexOf(QRegularExpression(QStringLiteral("Error: .*  0%")));
        QVERIFY2(at >= 0, qPrintable(watch.statuses.join(u'\n')));
        const QString shown = watch.statuses.at(at);
        QVERIFY2(shown.startsWith(prefix), qPrintable(shown));
        qInfo("the status line read: %s", qPrintable(shown));
        QVERIFY2(QRegularExpression(reason).match(shown.mid(prefix.size()).chopped(4)).hasMatch(), qPrintable(shown));
        QVERIFY(watch.statuses.last().startsWith(QStringLiteral("Done!  completed in ")));
        const QString log = QString::fromUtf8(test::readFile(work.filePath(QStringLiteral("qz_velmo_error.log"))));
        QCOMPARE(log.count(QStringLiteral("ModelDownloadError: could not fetch the model: ")), 2);

        // Nothing half-fetched stays in the cache, under its final name or any other.
        const QStringList left = QDir(checkpointsDir()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    }
};

QTEST_MAIN(TestModelDownload)
#include "tst_model_download.moc"
