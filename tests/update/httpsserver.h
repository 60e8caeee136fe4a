#pragma once

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace velmo::test {

// A real HTTPS server on 127.0.0.1 for the update check: Debian's nginx, run
// in the foreground as a child of the test, with a throw-away CA and server
// certificates made by the openssl tool. Everything it needs or writes lives
// in one temporary folder. Besides the static files under its root it offers:
//   /redirect?to=<url>  302 to <url>
//   /error              500 with a manifest body that names a newer version
//   /headers            the request's header lines as the body
//   /trickle            a newer-version manifest sent in parts one second apart
//   /silent             accepts the request and never answers
//   /stream/...         the files under www/stream, sent in chunks without a length
// A second HTTPS port serves the same root with a certificate from a CA that
// nobody trusts, a third serves it over plain HTTP, and a plain TCP port
// accepts connections and never says a word (no TLS handshake).
class HttpsServer {
public:
    struct Options {
        // A host name the trusted certificate is also valid for.
        QString hostName;
        // The trusted HTTPS port; 0 takes a free one.
        quint16 httpsPort = 0;
        // nginx directives added to the trusted HTTPS server (locations and the like).
        QString extraDirectives;
    };

    HttpsServer();
    explicit HttpsServer(Options options);
    ~HttpsServer();

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Empty when the server is up, else what went wrong.
    QString start();

    QString url(const QString& path) const;
    QString untrustedUrl(const QString& path) const;
    QString plainUrl(const QString& path) const;
    QString silentTlsUrl() const;
    // The CA that signed the certificate of url(); the untrusted one is not among them.
    QList<QSslCertificate> caCertificates() const;
    // That CA as a PEM file, for clients that take a file.
    QString caCertificateFile() const;
    // Stops nginx at once, cutting off whatever it is sending.
    void kill();

    // Serves `body` at `path` (which starts with "/") from now on; with a larger
    // `size`, zero bytes follow the body up to that size.
    bool serve(const QString& path, const QByteArray& body, qint64 size = 0) const;
    // User-Agent values of the requests for `target` (path and query), in the order logged,
    // counting every request whose answer was received before this call.
    QStringList userAgentsFor(const QString& target) const;
    // How many body bytes the server had sent for each request of `target` when it ended.
    QList<qint64> bodyBytesSentFor(const QString& target) const;

private:
    QString makeCertificates();
    QString writeConfig() const;
    QString launch();
    QString file(const QString& name) const;
    QStringList loggedLines() const;
    bool waitUntilLogged(const QString& target) const;
    // The logged fields after the target (User-Agent, body bytes sent) of each request for
    // `target`, once the log holds every request answered so far; nothing when it did not catch up.
    std::optional<QList<QStringList>> logFor(const QString& target) const;

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_nginx;
    QTcpServer m_silent;
    quint16 m_httpsPort = 0;
    quint16 m_untrustedPort = 0;
    quint16 m_plainPort = 0;
    mutable int m_barriers = 0;
};

} // namespace velmo::test
