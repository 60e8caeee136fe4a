#include "httpsserver.h"
#include "support/offlineapp.h"

#include "core/common/constants.h"
#include "core/update/updatecheck.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using velmo::test::HttpsServer;

namespace {

// Manifests are written with ' for " to keep the tables readable.
QByteArray m(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

int leftIn(const QWidget* widget, const QWidget* window)
{
    return widget->mapTo(window, QPoint(0, 0)).x();
}

int rightIn(const QWidget* widget, const QWidget* window)
{
    return leftIn(widget, window) + widget->width();
}

} // namespace

class UpdateNoticeTest : public QObject {
    Q_OBJECT

    HttpsServer server;
    int served = 0;

    // One window with its application object, set up like a fresh start whose
    // update check asks the test server for `manifestPath`.
    struct Run {
        QTemporaryDir dir;
        QStringList opened;
        std::unique_ptr<QWidget> window;
        std::unique_ptr<velmo::DemucsApp> app;
    };

    std::unique_ptr<Run> startRun(const QString& manifestUrl, const QByteArray& settings = {})
    {
        auto run = std::make_unique<Run>();
        if (!run->dir.isValid())
            return {};
        if (!settings.isEmpty() && !velmo::test::writeFile(run->dir.filePath(QStringLiteral("qz_velmo.ini")), settings))
            return {};
        velmo::AppSeams seams = velmo::test::offlineSeams(run->dir.path());
        seams.updateUrl = manifestUrl;
        seams.updateCaCertificates = server.caCertificates();
        seams.openUrl = [opened = &run->opened](const QString& url) { opened->append(url); };
        run->window = std::make_unique<QWidget>();
        run->app = std::make_unique<velmo::DemucsApp>(run->window.get(), std::move(seams));
        run->window->show();
        return run;
    }

    QString serveFresh(const QByteArray& manifest)
    {
        const QString path = QStringLiteral("/velmo/notice-%1.json").arg(++served);
        return server.serve(path, manifest) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = server.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void noticeSitsBetweenVersionAndSaveSettings()
    {
        const QString path = serveFresh(m("{'version': '1.0.2', 'download_url': 'https://example.com/dl'}"));
        const auto run = startRun(server.url(path));
        QVERIFY(run);
        QPushButton* notice = run->app->widgets()._update_button;
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 15000);
        QCOMPARE(notice->text(), QStringLiteral("v1.0.2 available  >"));

        const QWidget* window = run->window.get();
        const auto* version = window->findChild<QLabel*>(QStringLiteral("version_label"));
        const auto* save = window->findChild<QPushButton*>(QStringLiteral("save_settings_button"));
        QVERIFY(version);
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save Settings"));
        QCOMPARE(notice->parentWidget(), version->parentWidget());
        // The notice keeps a gap of 10 after the version label and stays clear of the right-aligned button.
        QTRY_COMPARE(leftIn(notice, window) - rightIn(version, window), 10);
        QVERIFY(rightIn(notice, window) < leftIn(save, window));
        QCOMPARE(server.userAgentsFor(path), QStringList{QStringLiteral("QZ-Velmo/") + velmo::VERSION});
    }

    // A press hands the page to the opener only when it is an absolute http or https
    // address; any other value still shows the notice, and a press then opens nothing.
    void pressOpensOnlyWebPages_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QStringList>("opened");
        const auto row = [](const char* name, const char* manifest, const QStringList& opened) {
            QTest::newRow(name) << m(manifest) << opened;
        };
        row("https page", "{'version': '1.0.2', 'download_url': 'https://example.com/velmo/get?os=linux'}",
            {QStringLiteral("https://example.com/velmo/get?os=linux")});
        row("http page", "{'version': '1.1', 'download_url': 'http://example.com/velmo'}",
            {QStringLiteral("http://example.com/velmo")});
        row("no download_url: default page", "{'version': '2'}", {velmo::DEFAULT_DOWNLOAD_URL});
        row("file", "{'version': '1.0.2', 'download_url': 'file:///etc/passwd'}", {});
        row("javascript", "{'version': '1.0.2', 'download_url': 'javascript:alert(1)'}", {});
        row("custom scheme", "{'version': '1.0.2', 'download_url': 'velmo-update://install'}", {});
        row("relative text", "{'version': '1.0.2', 'download_url': '/velmo/download'}", {});
        row("empty text", "{'version': '1.0.2', 'download_url': ''}", {});
        row("null", "{'version': '1.0.2', 'download_url': null}", {});
        row("number", "{'version': '1.0.2', 'download_url': 42}", {});
    }

    void pressOpensOnlyWebPages()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QStringList, opened);
        const QString path = serveFresh(manifest);
        QVERIFY(!path.isEmpty());
        const auto run = startRun(server.url(path));
        QVERIFY(run);
        QPushButton* notice = run->app->widgets()._update_button;
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 15000);
        QVERIFY(notice->text().endsWith(QStringLiteral(" available  >")));
        QVERIFY(run->opened.isEmpty());
        QTest::mouseClick(notice, Qt::LeftButton);
        QCOMPARE(run->opened, opened);
        QTest::mouseClick(notice, Qt::LeftButton);
        QCOMPARE(run->opened.size(), opened.size() * 2);
    }

    void checkUpdatesOffMakesNoRequest()
    {
        const QString path = serveFresh(m("{'version': '1.0.2'}"));
        const auto off = startRun(server.url(path), "[settings]\ncheck_updates = no\n");
        QVERIFY(off);
        QVERIFY(!off->app->updateCheckStarted());
        // The same set-up with the switch on does ask, and only then does the server hear of it.
        QVERIFY(server.userAgentsFor(path).isEmpty());
        const auto on = startRun(server.url(path), "[settings]\ncheck_updates = yes\n");
        QVERIFY(on);
        QVERIFY(on->app->updateCheckStarted());
        QTRY_VERIFY_WITH_TIMEOUT(on->app->widgets()._update_button->isVisible(), 15000);
        QCOMPARE(server.userAgentsFor(path).size(), 1);
        QVERIFY(!off->app->widgets()._update_button->isVisible());
    }

    // Before the window exists there is no button to show; the address is still kept.
    void noticeWithoutWindowDoesNotCrash()
    {
        QWidget window;
        QTemporaryDir dir;
        velmo::AppSeams seams = velmo::test::offlineSeams(dir.path());
        seams.updateUrl = server.url(QStringLiteral("/velmo/none.json"));
        seams.updateCaCertificates = server.caCertificates();
        QStringList opened;
        seams.openUrl = [&opened](const QString& url) { opened.append(url); };
        velmo::DemucsApp app(&window, std::move(seams));
        // The builders fill the widgets; this test takes the notice away again.
        auto& widgets = const_cast<velmo::AppWidgets&>(app.widgets());
        QPushButton* built = widgets._update_button;
        widgets._update_button = nullptr;
        app._show_update_available(QStringLiteral("1.0.2"), QStringLiteral("https://example.com/dl"));
        QCOMPARE(app._update_url(), QStringLiteral("https://example.com/dl"));
        app._open_update_url();
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.com/dl")});
        widgets._update_button = built;
    }
};

QTEST_MAIN(UpdateNoticeTest)
#include "tst_update_notice.moc"
