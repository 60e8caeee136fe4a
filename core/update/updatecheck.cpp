#include "core/update/updatecheck.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace velmo {

const QString VERSION_URL = QStringLiteral("https://" VELMO_UPDATE_HOST "/velmo/version.json");
const QString DEFAULT_DOWNLOAD_URL = QStringLiteral("https://" VELMO_UPDATE_HOST "/velmo");

namespace {

bool isDecimalDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<ParsedVersion> _parse_version(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    const QList<QStringView> parts = QStringView(text).trimmed().split(u'.');
    ParsedVersion version;
    for (const QStringView part : parts.first(std::min<qsizetype>(parts.size(), 3))) {
        const QStringView digits = part.trimmed();
        bool ok = false;
        const quint64 number = digits.toULongLong(&ok, 10);
        // toULongLong alone would also take a sign and reject nothing beyond overflow.
        if (!isDecimalDigits(digits) || !ok)
            return std::nullopt;
        version.append(number);
    }
    return version;
}

ManifestFetch fetchManifest(const QString& url, const QString& current_version, const UpdateCheckOptions& options)
{
    ManifestFetch result;
    if (options.stop.stop_requested()) {
        result.error = QNetworkReply::OperationCanceledError;
        return result;
    }

    // The loop comes first: it gives a plain thread the event dispatcher that the manager needs.
    QEventLoop loop;
    QNetworkAccessManager manager;

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(QStringLiteral("QZ-Velmo/") + current_version));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(TIMEOUT_SEC * 1000));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting any CA list switches off Qt's own loading of the system roots, so keep them in.
    if (!options.extraCaCertificates.isEmpty())
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + options.extraCaCertificates);
    request.setSslConfiguration(ssl);

    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // The body is taken as it arrives and the exchange is dropped the moment it
    // grows past the cap. The read buffer limit makes Qt's network thread hold
    // back what we have not taken yet, so nothing piles up in between either.
    reply->setReadBufferSize(MANIFEST_MAX_BYTES);
    QByteArray body;
    const auto takeBody = [&reply, &body, &result] {
        if (result.tooLarge)
            return;
        body += reply->read(MANIFEST_MAX_BYTES + 1 - body.size());
        if (body.size() > MANIFEST_MAX_BYTES) {
            result.tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), takeBody);
    // An announced length over the cap needs no transfer at all.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&reply, &result] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!result.tooLarge && length.isValid() && length.toLongLong() > MANIFEST_MAX_BYTES) {
            result.tooLarge = true;
            reply->abort();
        }
    });
    {
        // The callback runs on the stopping thread; the abort itself is queued into this one.
        const std::stop_callback onStop(options.stop, [&reply] {
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        });
        if (!reply->isFinished())
            loop.exec();
    }

    takeBody();
    result.error = reply->error();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.error == QNetworkReply::NoError && !result.tooLarge)
        result.body = body;
    return result;
}

std::optional<UpdateInfo> updateFromManifest(const QByteArray& body, const ParsedVersion& current)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject manifest = document.object();

    const std::optional<ParsedVersion> latest = _parse_version(manifest.value(QLatin1StringView("version")));
    if (!latest || *latest <= current)
        return std::nullopt;

    UpdateInfo info;
    info.version = manifest.value(QLatin1StringView("version")).toString();
    // A present member wins whatever it holds; a value that is not a text leaves nothing to open.
    info.download_url = manifest.contains(QLatin1StringView("download_url"))
                            ? manifest.value(QLatin1StringView("download_url")).toString()
                            : DEFAULT_DOWNLOAD_URL;
    info.notes = manifest.value(QLatin1StringView("notes")).toString();
    return info;
}

std::optional<UpdateInfo> check_for_update(const QString& current_version, const UpdateCheckOptions& options)
{
    const std::optional<ParsedVersion> current = _parse_version(current_version);
    if (!current)
        return std::nullopt;
    const ManifestFetch fetch =
        fetchManifest(options.url.isEmpty() ? VERSION_URL : options.url, current_version, options);
    if (!fetch.succeeded())
        return std::nullopt;
    return updateFromManifest(fetch.body, *current);
}

bool isOpenableDownloadUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.isRelative() && !parsed.host().isEmpty() &&
           (parsed.scheme() == QLatin1StringView("https") || parsed.scheme() == QLatin1StringView("http"));
}

} // namespace velmo
