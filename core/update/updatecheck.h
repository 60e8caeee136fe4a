#pragma once

// The update check: fetches the version manifest from the update server and
// tells whether it names a version newer than ours. Knows nothing of the
// window. check_for_update blocks its caller for the network exchange, so it
// belongs on a thread of its own; it runs a local event loop there.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QString>

#include <optional>
#include <stop_token>

namespace velmo {

// "https://<update host>/velmo/version.json"; the host is the build setting VELMO_UPDATE_HOST.
extern const QString VERSION_URL;
// Opened when the manifest names no download page: "https://<update host>/velmo".
extern const QString DEFAULT_DOWNLOAD_URL;
// Limits the connection and every single wait for data, not the exchange as a whole.
inline constexpr double TIMEOUT_SEC = 3.0;
// A manifest is a few hundred bytes. A longer answer is a failed check: the
// server must not decide how much memory the application takes.
inline constexpr qint64 MANIFEST_MAX_BYTES = 64 * 1024;

// One to three whole numbers; compared element by element, a prefix being the older.
using ParsedVersion = QList<quint64>;

struct UpdateInfo {
    QString version;      // the manifest's "version" exactly as served
    QString download_url; // empty when the manifest's value is not a text
    QString notes;
};

struct UpdateCheckOptions {
    QString url;                                // empty means VERSION_URL
    QList<QSslCertificate> extraCaCertificates; // trusted in addition to the system's roots
    std::stop_token stop;                       // a stop request aborts the exchange at once
};

// Outcome of the bare network exchange, kept apart so that tests can see why a check gave nothing.
struct ManifestFetch {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int httpStatus = 0;
    QByteArray body;       // at most MANIFEST_MAX_BYTES; empty unless the exchange succeeded
    bool tooLarge = false; // the answer announced or sent more than MANIFEST_MAX_BYTES

    bool succeeded() const
    {
        return error == QNetworkReply::NoError && !tooLarge && httpStatus >= 200 && httpStatus < 300;
    }
};

// A text of dot-separated decimal parts; only the first three count, white space
// around a part is allowed. Anything else (not a text, a sign, a suffix) gives nothing.
std::optional<ParsedVersion> _parse_version(const QJsonValue& v);

// One GET of `url` with the User-Agent "QZ-Velmo/<current_version>".
ManifestFetch fetchManifest(const QString& url, const QString& current_version, const UpdateCheckOptions& options);

// The update record that a manifest body announces over `current`, or nothing.
std::optional<UpdateInfo> updateFromManifest(const QByteArray& body, const ParsedVersion& current);

// Nothing when there is no newer version or the check failed in any way; never reports.
std::optional<UpdateInfo> check_for_update(const QString& current_version, const UpdateCheckOptions& options = {});

// The manifest's download address comes from the network: only an absolute
// http or https address with a host is fit for the browser.
bool isOpenableDownloadUrl(const QString& url);

} // namespace velmo
