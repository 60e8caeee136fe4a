// The update manifest from the network and the version parser. The first byte
// chooses our own version, the rest is the manifest body: an update is only
// ever a version newer than ours, never newer than itself, and any version the
// parser takes reads the same again once written out plainly.

#include "core/update/updatecheck.h"
#include "fuzzcheck.h"

#include <QStringList>

using namespace velmo;
using velmo::fuzz::require;

namespace {

QString written(const ParsedVersion& version)
{
    QStringList parts;
    for (const quint64 part : version)
        parts << QString::number(part);
    return parts.join(u'.');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // 1 to 3 parts of 0 to 3 each from the first byte.
    ParsedVersion current;
    const int parts = 1 + data[0] % 3;
    for (int i = 0; i < parts; ++i)
        current.append((data[0] >> (2 + 2 * i)) & 3);
    const QByteArray body = fuzz::bytesOf(data + 1, size - 1);

    const std::optional<UpdateInfo> update = updateFromManifest(body, current);
    if (update) {
        const std::optional<ParsedVersion> latest = _parse_version(QJsonValue(update->version));
        require(latest.has_value(), "an update's version parses");
        require(*latest > current, "an update is newer than our version");
        require(!updateFromManifest(body, *latest), "no version is newer than itself");
    }

    const std::optional<ParsedVersion> parsed = _parse_version(QJsonValue(QString::fromUtf8(body)));
    if (parsed) {
        require(!parsed->isEmpty() && parsed->size() <= 3, "a version has one to three parts");
        require(_parse_version(QJsonValue(written(*parsed))) == parsed, "a version reads the same written out");
    }
    return 0;
}
