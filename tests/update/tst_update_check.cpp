#include "httpsserver.h"

#include "core/update/updatecheck.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <stop_token>

using velmo::test::HttpsServer;

namespace {

// Manifests are written with ' for " to keep the tables readable.
QByteArray m(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

// The version the checks here run as, whatever Velmo's own: every answer below is judged against it.
const QString CURRENT = QStringLiteral("1.0.1");

const QByteArray NEWER = m("{'version': '1.0.2', 'download_url': 'https://example.com/dl', 'notes': 'n'}");

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

    HttpsServer server;
    int served = 0;

    velmo::UpdateCheckOptions options(const QString& url) const
    {
        velmo::UpdateCheckOptions o;
        o.url = url;
        o.extraCaCertificates = server.caCertificates();
        return o;
    }

    // Serves `manifest` under a fresh name, so that no case sees another's file or log lines.
    QString serveFresh(const QByteArray& manifest)
    {
        const QString path = QStringLiteral("/velmo/case-%1.json").arg(++served);
        return server.serve(path, manifest) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = server.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(server.serve(QStringLiteral("/velmo/newer.json"), NEWER));
    }

    // What a check with version 1.0.1 gives for each answer of the server.
    void check_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("downloadUrl");
        const QString dl = QStringLiteral("https://example.com/dl");
        const auto manifest = [this](const char* name, const QByteArray& body, bool notice, const QString& version,
                                     const QString& downloadUrl) {
            const QString path = serveFresh(body);
            QVERIFY(!path.isEmpty());
            QTest::newRow(name) << server.url(path) << notice << version << downloadUrl;
        };
        manifest("newer", NEWER, true, QStringLiteral("1.0.2"), dl);
        manifest("newer, two parts", m("{'version': '1.1', 'download_url': 'https://example.com/dl'}"), true,
                 QStringLiteral("1.1"), dl);
        manifest("newer, one part", m("{'version': '2', 'download_url': 'https://example.com/dl'}"), true,
                 QStringLiteral("2"), dl);
        manifest("equal", m("{'version': '1.0.1', 'download_url': 'https://example.com/dl'}"), false, {}, {});
        manifest("older", m("{'version': '1.0.0', 'download_url': 'https://example.com/dl'}"), false, {}, {});
        manifest("fourth part does not count", m("{'version': '1.0.1.5'}"), false, {}, {});
        manifest("pre-release suffix", m("{'version': '1.0.2-beta'}"), false, {}, {});
        manifest("number instead of text", m("{'version': 1.2}"), false, {}, {});
        manifest("no download_url", m("{'version': '1.0.2'}"), true, QStringLiteral("1.0.2"),
                 velmo::DEFAULT_DOWNLOAD_URL);
        manifest("invalid JSON", m("{'version': '1.0.2', 'download_url': "), false, {}, {});
        manifest("array", m("[{'version': '1.0.2'}]"), false, {}, {});
        QTest::newRow("error status with a newer manifest")
            << server.url(QStringLiteral("/error")) << false << QString() << QString();
        QTest::newRow("not found") << server.url(QStringLiteral("/velmo/absent.json")) << false << QString()
                                   << QString();
        QTest::newRow("redirect followed")
            << server.url(QStringLiteral("/redirect?to=") + server.url(QStringLiteral("/velmo/newer.json"))) << true
            << "1.0.2" << dl;
        // The plain port serves the same newer manifest: only the refusal keeps the notice away.
        QTest::newRow("redirect down to http refused")
            << server.url(QStringLiteral("/redirect?to=") + server.plainUrl(QStringLiteral("/velmo/newer.json")))
            << false << QString() << QString();
        QTest::newRow("certificate not trusted")
            << server.untrustedUrl(QStringLiteral("/velmo/newer.json")) << false << QString() << QString();
        // Four parts one second apart: the limit is per wait for data, not for the whole exchange.
        QTest::newRow("slow but steady answer") << server.url(QStringLiteral("/trickle")) << true << "1.0.2"
                                                << "https://example.com/trickle";
    }

    void check()
    {
        QFETCH(QString, url);
        QFETCH(bool, notice);
        QFETCH(QString, version);
        QFETCH(QString, downloadUrl);
        const auto info = velmo::check_for_update(CURRENT, options(url));
        QCOMPARE(info.has_value(), notice);
        if (notice) {
            QCOMPARE(info->version, version);
            QCOMPARE(info->download_url, downloadUrl);
        }
    }

    // The manifest is read up to a fixed size: a body that runs on past it is a failed check, however
    // good the manifest at its start. Static files go out with their length, /stream/ ones without.
    void bodySizeCap_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("notice");
        const auto padded = [this](const QString& path, qint64 size) {
            QByteArray body = NEWER;
            body.append(size - body.size(), ' ');
            return server.serve(path, body) ? server.url(path) : QString();
        };
        const qint64 cap = velmo::MANIFEST_MAX_BYTES;
        QTest::newRow("exactly the cap") << padded(QStringLiteral("/velmo/cap.json"), cap) << true;
        QTest::newRow("one byte over") << padded(QStringLiteral("/velmo/over.json"), cap + 1) << false;
        QTest::newRow("exactly the cap, streamed") << padded(QStringLiteral("/stream/cap.json"), cap) << true;
        QTest::newRow("one byte over, streamed") << padded(QStringLiteral("/stream/over.json"), cap + 1) << false;
    }

    void bodySizeCap()
    {
        QFETCH(QString, url);
        QFETCH(bool, notice);
        QVERIFY(!url.isEmpty());
        QCOMPARE(velmo::check_for_update(CURRENT, options(url)).has_value(), notice);
    }

    // A gigabyte answer: the exchange is dropped early, so the server gets to send only what the
    // buffers between us take, and nothing of it is kept.
    void longBodyIsDroppedEarly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("length announced") << QStringLiteral("/velmo/huge.json");
        QTest::newRow("streamed without a length") << QStringLiteral("/stream/huge.json");
    }

    void longBodyIsDroppedEarly()
    {
        QFETCH(QString, path);
        const qint64 size = qint64(1) << 30;
        QVERIFY(server.serve(path, NEWER, size));
        const velmo::ManifestFetch fetch = velmo::fetchManifest(server.url(path), CURRENT, options(server.url(path)));
        QVERIFY(fetch.tooLarge);
        QVERIFY(!fetch.succeeded());
        QVERIFY(fetch.body.isEmpty());
        // nginx logs the request once it notices that we are gone.
        QTRY_COMPARE(server.bodyBytesSentFor(path).size(), 1);
        const qint64 sent = server.bodyBytesSentFor(path).first();
        QVERIFY2(sent < size / 16, qPrintable(QString::number(sent)));
    }

    // Each refused answer is refused for its own reason, not for some other fault of the test bed.
    void fetchFailure_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("error status") << server.url(QStringLiteral("/error")) << int(QNetworkReply::InternalServerError)
                                      << 500;
        QTest::newRow("redirect down to http")
            << server.url(QStringLiteral("/redirect?to=") + server.plainUrl(QStringLiteral("/velmo/newer.json")))
            << int(QNetworkReply::InsecureRedirectError) << 302;
        QTest::newRow("certificate not trusted") << server.untrustedUrl(QStringLiteral("/velmo/newer.json"))
                                                 << int(QNetworkReply::SslHandshakeFailedError) << 0;
        QTest::newRow("no answer after the request")
            << server.url(QStringLiteral("/silent")) << int(QNetworkReply::OperationCanceledError) << 0;
        QTest::newRow("no TLS handshake") << server.silentTlsUrl() << int(QNetworkReply::OperationCanceledError) << 0;
    }

    void fetchFailure()
    {
        QFETCH(QString, url);
        QFETCH(int, error);
        QFETCH(int, status);
        const velmo::ManifestFetch fetch = velmo::fetchManifest(url, CURRENT, options(url));
        QCOMPARE(int(fetch.error), error);
        QCOMPARE(fetch.httpStatus, status);
        QVERIFY(!fetch.succeeded());
    }

    void sendsOneRequestWithOurUserAgent()
    {
        const QString path = serveFresh(NEWER);
        QVERIFY(velmo::check_for_update(CURRENT, options(server.url(path))));
        QCOMPARE(server.userAgentsFor(path), QStringList{QStringLiteral("QZ-Velmo/") + CURRENT});
    }

    // Qt adds its usual transport headers; the only one we set is the User-Agent.
    void setsNoOtherHeader()
    {
        const QString url = server.url(QStringLiteral("/headers"));
        const velmo::ManifestFetch fetch = velmo::fetchManifest(url, CURRENT, options(url));
        QVERIFY(fetch.succeeded());
        const QStringList lines = QString::fromUtf8(fetch.body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("GET /headers HTTP/1.1"));
        const QStringList transport = {QStringLiteral("host"), QStringLiteral("connection"),
                                       QStringLiteral("accept-encoding"), QStringLiteral("accept-language")};
        QStringList agents;
        for (const QString& line : lines.sliced(1)) {
            const QString name = line.section(u':', 0, 0).toLower();
            if (name == QLatin1StringView("user-agent"))
                agents << line.section(u':', 1).trimmed();
            else
                QVERIFY2(transport.contains(name), qPrintable(line));
        }
        QCOMPARE(agents, QStringList{QStringLiteral("QZ-Velmo/") + CURRENT});
    }

    void currentVersionThatDoesNotParseMakesNoRequest()
    {
        const QString path = serveFresh(NEWER);
        QVERIFY(!velmo::check_for_update(QStringLiteral("dev"), options(server.url(path))));
        QVERIFY(server.userAgentsFor(path).isEmpty());
    }

    void stopRequestedBeforeMakesNoRequest()
    {
        const QString path = serveFresh(NEWER);
        std::stop_source stop;
        stop.request_stop();
        velmo::UpdateCheckOptions o = options(server.url(path));
        o.stop = stop.get_token();
        QVERIFY(!velmo::check_for_update(CURRENT, o));
        QVERIFY(server.userAgentsFor(path).isEmpty());
    }

    // The window's teardown stops a check that is still waiting; the exchange ends as cancelled.
    void stopRequestedDuringTheExchangeAbortsIt()
    {
        const QString url = server.url(QStringLiteral("/silent"));
        std::stop_source stop;
        velmo::UpdateCheckOptions o = options(url);
        o.stop = stop.get_token();
        // The timer fires inside the check's own event loop, like a stop from another thread would be queued.
        QTimer::singleShot(100, [&stop] { stop.request_stop(); });
        QElapsedTimer clock;
        clock.start();
        const velmo::ManifestFetch fetch = velmo::fetchManifest(url, CURRENT, o);
        QCOMPARE(fetch.error, QNetworkReply::OperationCanceledError);
        // The silent server would also end in a cancel, but only once the time-out has passed.
        QVERIFY(clock.elapsed() < velmo::TIMEOUT_SEC * 1000);
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
