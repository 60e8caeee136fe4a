#include "core/common/constants.h"
#include "core/update/updatecheck.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using velmo::ParsedVersion;

Q_DECLARE_METATYPE(std::optional<ParsedVersion>)

namespace {

const QJsonValue NOTHING = QJsonValue(QJsonValue::Undefined);

// Manifests are written with ' for " to keep the tables readable.
QByteArray m(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class UpdateVersionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseVersion_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<ParsedVersion>>("expected");
        const auto row = [](const char* name, const QJsonValue& value, std::optional<ParsedVersion> expected) {
            QTest::newRow(name) << value << expected;
        };
        row("three parts", QStringLiteral("1.0.2"), ParsedVersion{1, 0, 2});
        row("one part", QStringLiteral("2"), ParsedVersion{2});
        row("two parts", QStringLiteral("1.1"), ParsedVersion{1, 1});
        row("fourth part dropped", QStringLiteral("1.0.2.7"), ParsedVersion{1, 0, 2});
        row("fourth part never read", QStringLiteral("1.0.2.x"), ParsedVersion{1, 0, 2});
        row("trailing dot beyond three", QStringLiteral("1.0.2."), ParsedVersion{1, 0, 2});
        row("white space around", QStringLiteral(" \t1.0.2\n"), ParsedVersion{1, 0, 2});
        row("white space around parts", QStringLiteral("1 . 0 .2"), ParsedVersion{1, 0, 2});
        row("leading zeros", QStringLiteral("01.00.010"), ParsedVersion{1, 0, 10});
        row("large part", QStringLiteral("1.0.4294967296"), ParsedVersion{1, 0, 4294967296ULL});
        row("suffix", QStringLiteral("1.0.2-beta"), std::nullopt);
        row("prefix v", QStringLiteral("v1.0.2"), std::nullopt);
        row("empty", QStringLiteral(""), std::nullopt);
        row("blank", QStringLiteral("   "), std::nullopt);
        row("empty middle part", QStringLiteral("1..2"), std::nullopt);
        row("empty third part", QStringLiteral("1.0."), std::nullopt);
        row("sign plus", QStringLiteral("+1.0.2"), std::nullopt);
        row("sign minus", QStringLiteral("1.-1.2"), std::nullopt);
        row("hex", QStringLiteral("0x1.0.2"), std::nullopt);
        row("inner space", QStringLiteral("1.0 0.2"), std::nullopt);
        row("beyond 64 bits", QStringLiteral("1.0.99999999999999999999"), std::nullopt);
        row("number", QJsonValue(102), std::nullopt);
        row("null", QJsonValue(QJsonValue::Null), std::nullopt);
        row("absent", NOTHING, std::nullopt);
        row("array", QJsonArray{1, 0, 2}, std::nullopt);
        row("object", QJsonObject{{QStringLiteral("major"), 1}}, std::nullopt);
    }

    void parseVersion()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<ParsedVersion>, expected);
        const auto parsed = velmo::_parse_version(value);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*parsed, *expected);
    }

    void comparison_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal") << "1.0.1"
                               << "1.0.1" << false;
        QTest::newRow("older patch") << "1.0.1"
                                     << "1.0.0" << false;
        QTest::newRow("newer patch") << "1.0.1"
                                     << "1.0.2" << true;
        QTest::newRow("newer minor, shorter") << "1.0.1"
                                              << "1.1" << true;
        QTest::newRow("newer major, one part") << "1.0.1"
                                               << "2" << true;
        QTest::newRow("shorter prefix is older") << "1.0.1"
                                                 << "1.0" << false;
        QTest::newRow("one part prefix is older") << "1.0.1"
                                                  << "1" << false;
        QTest::newRow("longer is newer than its prefix") << "1.0"
                                                         << "1.0.0" << true;
        QTest::newRow("fourth part does not count") << "1.0.1"
                                                    << "1.0.1.5" << false;
        QTest::newRow("numbers, not texts") << "1.0.9"
                                            << "1.0.10" << true;
        QTest::newRow("first difference decides") << "1.9.9"
                                                  << "2.0.0" << true;
        QTest::newRow("first difference decides, older") << "2.0.0"
                                                         << "1.9.9" << false;
    }

    void comparison()
    {
        QFETCH(QString, current);
        QFETCH(QString, served);
        QFETCH(bool, newer);
        const auto currentVersion = velmo::_parse_version(current);
        QVERIFY(currentVersion);
        const QByteArray manifest = m("{'version': '") + served.toUtf8() + m("'}");
        const auto info = velmo::updateFromManifest(manifest, *currentVersion);
        QCOMPARE(info.has_value(), newer);
        if (newer)
            QCOMPARE(info->version, served);
    }

    // How the members of a manifest become the update record (current version 1.0.1).
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QString>("notes");
        const QString dl = QStringLiteral("https://example.com/dl");
        QTest::newRow("all members")
            << m("{'version': '1.0.2', 'download_url': 'https://example.com/dl', 'notes': 'Fixes', 'size': 12}") << true
            << "1.0.2" << dl << "Fixes";
        QTest::newRow("version kept as served")
            << m("{'version': ' 1.0.2.9 '}") << true << " 1.0.2.9 " << velmo::DEFAULT_DOWNLOAD_URL << "";
        QTest::newRow("no download_url: default page")
            << m("{'version': '1.0.2'}") << true << "1.0.2" << velmo::DEFAULT_DOWNLOAD_URL << "";
        QTest::newRow("download_url null") << m("{'version': '1.0.2', 'download_url': null}") << true << "1.0.2"
                                           << ""
                                           << "";
        QTest::newRow("download_url empty") << m("{'version': '1.0.2', 'download_url': ''}") << true << "1.0.2"
                                            << ""
                                            << "";
        QTest::newRow("download_url a number") << m("{'version': '1.0.2', 'download_url': 7}") << true << "1.0.2"
                                               << ""
                                               << "";
        QTest::newRow("download_url kept as served, scheme or not")
            << m("{'version': '1.0.2', 'download_url': 'file:///etc/passwd'}") << true << "1.0.2"
            << "file:///etc/passwd"
            << "";
        QTest::newRow("notes not a text")
            << m("{'version': '1.0.2', 'notes': ['a']}") << true << "1.0.2" << velmo::DEFAULT_DOWNLOAD_URL << "";
        QTest::newRow("UTF-8 text") << QByteArray("{\"version\": \"1.0.2\", \"notes\": \"Gr\xc3\xbc\xc3\x9f\x65\"}")
                                    << true << "1.0.2" << velmo::DEFAULT_DOWNLOAD_URL
                                    << QStringLiteral("Gr\u00fc\u00dfe");
        QTest::newRow("not UTF-8") << QByteArray("{\"version\": \"1.0.2\", \"notes\": \"Gr\xfc\xdf\x65\"}") << false
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("version missing") << m("{'download_url': 'https://example.com/dl'}") << false << ""
                                         << ""
                                         << "";
        QTest::newRow("version a number") << m("{'version': 2}") << false << ""
                                          << ""
                                          << "";
        QTest::newRow("version null") << m("{'version': null}") << false << ""
                                      << ""
                                      << "";
        QTest::newRow("array") << m("[{'version': '1.0.2'}]") << false << ""
                               << ""
                               << "";
        QTest::newRow("top-level text") << m("'1.0.2'") << false << ""
                                        << ""
                                        << "";
        QTest::newRow("invalid JSON") << m("{'version': '1.0.2',") << false << ""
                                      << ""
                                      << "";
        QTest::newRow("trailing garbage") << m("{'version': '1.0.2'} x") << false << ""
                                          << ""
                                          << "";
        QTest::newRow("empty body") << QByteArray() << false << ""
                                    << ""
                                    << "";
    }

    void manifest()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, notice);
        QFETCH(QString, version);
        QFETCH(QString, downloadUrl);
        QFETCH(QString, notes);
        const auto info = velmo::updateFromManifest(manifest, ParsedVersion{1, 0, 1});
        QCOMPARE(info.has_value(), notice);
        if (!notice)
            return;
        QCOMPARE(info->version, version);
        QCOMPARE(info->download_url, downloadUrl);
        QCOMPARE(info->notes, notes);
    }

    void constants()
    {
        QCOMPARE(velmo::VERSION_URL, QStringLiteral("https://" VELMO_TEST_UPDATE_HOST "/velmo/version.json"));
        QCOMPARE(velmo::DEFAULT_DOWNLOAD_URL, QStringLiteral("https://" VELMO_TEST_UPDATE_HOST "/velmo"));
        QCOMPARE(velmo::TIMEOUT_SEC, 3.0);
        QCOMPARE(velmo::_parse_version(velmo::VERSION),
                 (ParsedVersion{VELMO_VERSION_MAJOR, VELMO_VERSION_MINOR, VELMO_VERSION_PATCH}));
    }

    void openableDownloadUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.com/velmo/download" << true;
        QTest::newRow("http") << "http://example.com/velmo" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/velmo" << true;
        QTest::newRow("port, query, fragment") << "https://example.com:8443/dl?os=linux#latest" << true;
        QTest::newRow("default page") << velmo::DEFAULT_DOWNLOAD_URL << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("custom scheme") << "velmo-update://install" << false;
        QTest::newRow("ftp") << "ftp://example.com/velmo" << false;
        QTest::newRow("relative path") << "/velmo/download" << false;
        QTest::newRow("no scheme") << "example.com/velmo" << false;
        QTest::newRow("scheme without host") << "https:velmo" << false;
        QTest::newRow("empty host") << "https:///velmo" << false;
        QTest::newRow("space in host") << "https://exa mple.com/" << false;
        QTest::newRow("leading space") << " https://example.com/" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openableDownloadUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(velmo::isOpenableDownloadUrl(url), openable);
    }
};

QTEST_GUILESS_MAIN(UpdateVersionTest)
#include "tst_update_version.moc"
