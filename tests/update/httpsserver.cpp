/*
 * Runs nginx as a child process out of one temporary folder and reads its access log back to tell
 * tests what was requested. start() makes the certificates, opens the silent listener, then picks
 * ports, writes the configuration and launches, repeating those last three steps when an attempt
 * fails. The URL builders depend on the ports chosen there, so they are meaningful only after
 * start(). serve() only puts files under www, which nginx reads on request, so content can change
 * while it runs. The log queries first send a marker request of their own and wait for its line
 * before they read the log.
 */
#include "httpsserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace velmo::test {

namespace {

const QString NGINX = QStringLiteral("/usr/sbin/nginx");
const QString ECHO_MODULE = QStringLiteral("/usr/lib/nginx/modules/ngx_http_echo_module.so");

// Truncation matters for nginx.conf, which is rewritten with other ports on each launch attempt.
bool writeText(const QString& path, const QString& text)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text.toUtf8()) >= 0;
}

// A port that was free a moment ago; nginx takes it right after.
quint16 freePort()
{
    // The probe closes on return, which releases the port for nginx. A result of 0 means that no
    // port was found, and start() then skips the attempt.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Returns an empty string on success. The channels are merged because openssl reports its errors
// on stderr, and the failure text should include them.
QString runOpenssl(const QString& workDir, const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(workDir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished also returns false when the program could not be started; there is no output
    // then, and errorString carries the reason.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString());
    return {};
}

} // namespace

HttpsServer::HttpsServer() = default;

HttpsServer::HttpsServer(Options options) : m_options(std::move(options)) {}

// This body runs before the members are destroyed, so nginx is stopped while m_dir still exists
// and does not write into a folder being deleted. It gets five seconds to end by itself before it
// is killed.
HttpsServer::~HttpsServer()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(5000)) {
            m_nginx.kill();
            m_nginx.waitForFinished(5000);
        }
    }
}

// The openssl runs use the same folder as their working directory, so a bare name there and file()
// with that name mean the same file.
QString HttpsServer::file(const QString& name) const
{
    return m_dir.filePath(name);
}

// The silent listener is opened before the nginx ports are probed and keeps its port, so a probe
// cannot hand that port to nginx.
QString HttpsServer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    if (!QFileInfo(NGINX).isExecutable() || !QFileInfo::exists(ECHO_MODULE))
        return QStringLiteral("nginx with its echo module is missing; scripts/setup installs nginx-light");
    if (const QString error = makeCertificates(); !error.isEmpty())
        return error;
    // nginx creates the last level of its temp paths, such as temp/body, but needs the parent to
    // exist.
    for (const QString& sub : {QStringLiteral("www/velmo"), QStringLiteral("temp")}) {
        if (!QDir(m_dir.path()).mkpath(sub))
            return QStringLiteral("cannot make ") + sub;
    }
    // The silent port listens but nobody ever reads from or writes to its connections.
    if (!m_silent.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("no port for the silent listener");

    // Another process may take a probed port before nginx binds it; then try fresh ports.
    QString error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port fixed in the options stays the same in every attempt; only the probed ones
        // change.
        m_httpsPort = m_options.httpsPort ? m_options.httpsPort : freePort();
        m_untrustedPort = freePort();
        m_plainPort = freePort();
        // Each probe releases its port before the next one runs, so the same number can come back
        // twice, and a fixed port can equal a probed one. Ports 40001, 40001 and 40002, for
        // example, lead to another attempt.
        if (!m_httpsPort || !m_untrustedPort || !m_plainPort || m_httpsPort == m_untrustedPort ||
            m_httpsPort == m_plainPort || m_untrustedPort == m_plainPort)
            continue;
        error = writeConfig();
        if (error.isEmpty())
            error = launch();
        if (error.isEmpty())
            return {};
    }
    return error;
}

// Each pass makes a self-signed CA, then a key and signing request, then the signed certificate.
// Every step reads files from the one before, so the first error skips the rest.
QString HttpsServer::makeCertificates()
{
    const QString dir = m_dir.path();
    // The -nodes option leaves the private keys unencrypted; otherwise openssl and nginx would
    // need a passphrase that nobody can type in here.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QString names = QStringLiteral("IP:127.0.0.1,DNS:localhost");
    if (!m_options.hostName.isEmpty())
        names += QStringLiteral(",DNS:") + m_options.hostName;
    if (!writeText(file(QStringLiteral("server.ext")), QStringLiteral("subjectAltName=") + names +
                                                           QStringLiteral("\n"
                                                                          "basicConstraints=CA:FALSE\n"
                                                                          "keyUsage=critical,digitalSignature\n"
                                                                          "extendedKeyUsage=serverAuth\n")))
        return QStringLiteral("cannot write server.ext");
    // One CA that the test trusts and one that it does not, each with a server certificate for 127.0.0.1.
    for (const QString& name : {QStringLiteral("trusted"), QStringLiteral("untrusted")}) {
        // The names are shared with other methods: "trusted" gives trusted-ca.crt, which
        // caCertificateFile() returns, and trusted.crt and trusted.key, which the nginx
        // configuration loads.
        const QString ca = name + QStringLiteral("-ca");
        QString error = runOpenssl(
            dir,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                << ecKey
                << QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                               ca + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Velmo test CA ") + name,
                               QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
        if (error.isEmpty())
            error = runOpenssl(dir, QStringList{QStringLiteral("req")}
                                        << ecKey
                                        << QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                                       QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        // The alternative names enter the certificate here through server.ext; the signing request
        // does not carry them.
        if (error.isEmpty())
            error = runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                     name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                                     QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                                     QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                                     name + QStringLiteral(".crt")});
        if (!error.isEmpty())
            return error;
    }
    // fromPath gives an empty list for a file it cannot read or parse, so this catches a bad CA
    // file before a test meets it as a puzzling handshake failure.
    if (caCertificates().size() != 1)
        return QStringLiteral("cannot read the test CA certificate");
    return {};
}

QString HttpsServer::writeConfig() const
{
    const QString dir = m_dir.path();
    // Without daemon and master process, nginx is the single process that m_nginx controls, and
    // logFor() relies on that for the order of log lines. The raw string passes \t on unchanged
    // and nginx turns it into a tab, giving the three fields that logFor() splits. nginx escapes
    // control characters in logged values, so a tab inside a User-Agent does not add a field.
    QString conf = QStringLiteral(R"(load_module @ECHO@;
daemon off;
master_process off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log;
events { worker_connections 64; }
http {
    client_body_temp_path @DIR@/temp/body;
    proxy_temp_path @DIR@/temp/proxy;
    fastcgi_temp_path @DIR@/temp/fastcgi;
    uwsgi_temp_path @DIR@/temp/uwsgi;
    scgi_temp_path @DIR@/temp/scgi;
    default_type application/json;
    log_format agent '$request_uri\t$http_user_agent\t$body_bytes_sent';
    access_log @DIR@/access.log agent;
    root @DIR@/www;

    server {
        listen 127.0.0.1:@HTTPS@ ssl;
        ssl_certificate @DIR@/trusted.crt;
        ssl_certificate_key @DIR@/trusted.key;

        location = /redirect { return 302 $arg_to; }
        location = /error { return 500 '{"version": "9.9.9", "download_url": "https://example.com/error"}'; }
        location = /headers { default_type text/plain; echo -n $echo_client_request_headers; }
        location = /trickle {
            echo '{"version": "1.0.2",';
            echo_flush;
            echo_sleep 1;
            echo ' "notes": "one",';
            echo_flush;
            echo_sleep 1;
            echo ' "download_url":';
            echo_flush;
            echo_sleep 1;
            echo ' "https://example.com/trickle"';
            echo_flush;
            echo_sleep 1;
            echo '}';
        }
        location = /silent { echo_sleep 3600; }
        # A filter that may change the body drops its length: these files go out in chunks.
        location /stream/ {
            sub_filter_types *;
            sub_filter 'no such text' '';
        }
        @EXTRA@
    }
    server {
        listen 127.0.0.1:@UNTRUSTED@ ssl;
        ssl_certificate @DIR@/untrusted.crt;
        ssl_certificate_key @DIR@/untrusted.key;
    }
    server {
        listen 127.0.0.1:@PLAIN@;
    }
}
)");
    // The order decides what extraDirectives may contain: it is inserted after @ECHO@ and @DIR@
    // are done but before the ports, so @HTTPS@, @UNTRUSTED@ and @PLAIN@ work inside it while
    // @DIR@ would stay as written.
    conf.replace(QStringLiteral("@ECHO@"), ECHO_MODULE)
        .replace(QStringLiteral("@DIR@"), dir)
        .replace(QStringLiteral("@EXTRA@"), m_options.extraDirectives)
        .replace(QStringLiteral("@HTTPS@"), QString::number(m_httpsPort))
        .replace(QStringLiteral("@UNTRUSTED@"), QString::number(m_untrustedPort))
        .replace(QStringLiteral("@PLAIN@"), QString::number(m_plainPort));
    return writeText(file(QStringLiteral("nginx.conf")), conf) ? QString() : QStringLiteral("cannot write nginx.conf");
}

// Returns an empty string once the plain port accepts a connection. On failure the process is no
// longer running, so start() can use the same QProcess again.
QString HttpsServer::launch()
{
    m_nginx.setProcessChannelMode(QProcess::MergedChannels);
    m_nginx.setWorkingDirectory(m_dir.path());
    // The -e option covers messages from before the configuration is read, which would otherwise
    // go to nginx's built-in log path.
    m_nginx.start(NGINX, {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), file(QStringLiteral("nginx.conf")),
                          QStringLiteral("-e"), file(QStringLiteral("error.log"))});
    if (!m_nginx.waitForStarted(10000))
        return QStringLiteral("nginx did not start: ") + m_nginx.errorString();
    // nginx binds every port before it serves any, so the last one answering means all are up.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_nginx.state() == QProcess::NotRunning)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_plainPort);
        if (probe.waitForConnected(200))
            return {};
        // A refused connection fails at once, so without this pause the loop would spin.
        QThread::msleep(50);
    }
    const QString output = QString::fromLocal8Bit(m_nginx.readAll());
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.kill();
        m_nginx.waitForFinished(5000);
    }
    // nginx appends to this log, so after several attempts the text also holds the messages of
    // earlier ones.
    QFile log(file(QStringLiteral("error.log")));
    const QString logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    return QStringLiteral("nginx did not come up: ") + output + logText;
}

// The path is inserted last, so percent sequences in it, such as %20, are not taken for
// placeholders.
QString HttpsServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_httpsPort).arg(path);
}

QString HttpsServer::untrustedUrl(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_untrustedPort).arg(path);
}

QString HttpsServer::plainUrl(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_plainPort).arg(path);
}

// The system completes the TCP connection for a listening socket, so a client connects and then
// waits for a handshake that does not come.
QString HttpsServer::silentTlsUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/velmo/version.json").arg(m_silent.serverPort());
}

QList<QSslCertificate> HttpsServer::caCertificates() const
{
    return QSslCertificate::fromPath(caCertificateFile(), QSsl::Pem);
}

QString HttpsServer::caCertificateFile() const
{
    return file(QStringLiteral("trusted-ca.crt"));
}

// Waiting here means the process has been reaped on return, and the destructor then has nothing
// left to stop.
void HttpsServer::kill()
{
    m_nginx.kill();
    m_nginx.waitForFinished(5000);
}

// Missing folders are created, so "/stream/huge.json" works although start() makes only www/velmo.
// A size no larger than the body, such as the default 0, leaves the body whole and does not cut
// it.
bool HttpsServer::serve(const QString& path, const QByteArray& body, qint64 size) const
{
    const QString target = m_dir.filePath(QStringLiteral("www") + path);
    if (!QDir().mkpath(QFileInfo(target).path()))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(body) != body.size())
        return false;
    // Growing the file leaves a hole: a gigabyte of zeros costs no disk.
    return size <= body.size() || out.resize(size);
}

QStringList HttpsServer::loggedLines() const
{
    QFile log(file(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Asks the plain port for `target` and waits until nginx has logged it.
bool HttpsServer::waitUntilLogged(const QString& target) const
{
    // Uses blocking socket calls, so no event loop is needed. HTTP/1.0 makes nginx close the
    // connection after the answer, which ends the read loop. The answer itself is thrown away,
    // since a 404 is logged just as well.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_plainPort);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET " + target.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        socket.readAll();
    // The tab ends the target, so waiting for "/log-barrier-1" is not satisfied by the line of
    // "/log-barrier-10".
    const QString prefix = target + u'\t';
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QStringList lines = loggedLines();
        if (std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }))
            return true;
        QThread::msleep(5);
    }
    return false;
}

std::optional<QList<QStringList>> HttpsServer::logFor(const QString& target) const
{
    // nginx writes a request's log line after it has sent the answer, so a client can be
    // done before its line is there. nginx runs as one process here: a request made now is
    // logged after every request answered before it, so once its line is in, the log holds
    // all of those.
    const QString barrier = QStringLiteral("/log-barrier-%1").arg(++m_barriers);
    // The counter gives every call a new target; a repeated one would match its old line at once
    // and prove nothing about recent requests.
    if (!waitUntilLogged(barrier))
        return std::nullopt;
    QList<QStringList> entries;
    for (const QString& line : loggedLines()) {
        const QStringList fields = line.split(u'\t');
        // The target must match exactly, query included, which also leaves the barrier lines out.
        // A line with "/a.json", "X/1" and "120" yields {"X/1", "120"}, so the callers find the
        // agent at index 0 and the byte count at index 1.
        if (fields.size() == 3 && fields.first() == target)
            entries << fields.sliced(1);
    }
    return entries;
}

QStringList HttpsServer::userAgentsFor(const QString& target) const
{
    const auto entries = logFor(target);
    // A text entry instead of an empty list makes a test that expects no requests fail when the
    // log is merely late.
    if (!entries)
        return {QStringLiteral("(the access log did not catch up)")};
    QStringList agents;
    for (const QStringList& fields : *entries)
        agents << fields.at(0);
    return agents;
}

QList<qint64> HttpsServer::bodyBytesSentFor(const QString& target) const
{
    QList<qint64> sent;
    // A log that did not catch up looks like no request here. A transfer the client broke off is
    // logged only once nginx notices, so callers may have to ask repeatedly until the expected
    // count appears.
    for (const QStringList& fields : logFor(target).value_or(QList<QStringList>{}))
        sent << fields.at(1).toLongLong();
    return sent;
}

} // namespace velmo::test
